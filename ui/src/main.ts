import { createApp } from 'vue';
import App from './App.vue';
import { fileActions } from './composables/useKeyboardCommands';
import { buildApplicationMenu } from './helpMenu';
import './style.css';

// The menu is built beside the mounting; nothing on the page waits for it.
buildApplicationMenu(fileActions).then(
  (installed) => console.log('application menu installed', installed),
  (failure) => console.error('application menu not installed', failure),
);

createApp(App).mount('#app');
