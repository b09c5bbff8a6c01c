// Links to other origins that would open a new window (target "_blank", or a
// click with Ctrl or Shift) are handed to the opener, which opens the allowed
// addresses in the system's browser. Same-origin links are left alone.
(() => {
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.localName === 'a');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    const address = new URL(link.href, document.baseURI);
    if (address.origin === window.location.origin || !schemes.has(address.protocol)) return;
    event.preventDefault();
    fetch('/__invoke/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: address.href }),
    }).catch(() => {});
  });
})();
