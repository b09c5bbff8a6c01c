// Stand-in for the page's script while the page is not built: it receives the
// window's events so the window can be tried by hand.
window.__orlavoEvent = (name, payload) => {
  const line = document.createElement('p');
  line.textContent = `${name} ${JSON.stringify(payload)}`;
  document.getElementById('app').append(line);
};
