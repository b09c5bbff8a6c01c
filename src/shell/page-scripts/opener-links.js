// Injected by the window into every page at document start: a click on an
// outside link that asks for a new window (target "_blank", or Ctrl or Shift
// held) opens it in the system's default handler instead of the web view.
(function () {
  'use strict';

  var openedSchemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function nearestLink(event) {
    var path = event.composedPath ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.nodeType === 1 && node.localName === 'a') return node;
    }
    return null;
  }

  function originOf(location) {
    return location.protocol + '//' + location.host;
  }

  function openUrl(url) {
    return fetch('orlavo://localhost/__invoke/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: url }),
    });
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var link = nearestLink(event);
    if (!link || !link.hasAttribute('href')) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    if (openedSchemes.indexOf(link.protocol) < 0) return;
    if (originOf(link) === originOf(window.location)) return;
    event.preventDefault();
    // An address outside the allowed ones is refused by the native side: nothing happens.
    openUrl(link.href).catch(function () {});
  });
})();
