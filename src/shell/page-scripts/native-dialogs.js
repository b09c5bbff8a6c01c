// window.alert and window.confirm as native dialogs. Both answer with a
// promise: alert's resolves when the dialog closes, confirm's with the answer.
(() => {
  const call = async (operation, message) => {
    const response = await fetch('/__invoke/' + encodeURIComponent(operation), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ message: String(message) }),
    });
    const value = await response.json();
    if (response.headers.get('X-Orlavo-Answer') !== 'json') throw value;
    return value;
  };
  window.alert = (message) => call('plugin:dialog|message', message).then(() => undefined);
  window.confirm = (message) => call('plugin:dialog|confirm', message).then(Boolean);
})();
