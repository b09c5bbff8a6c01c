// Injected by the window into every page at document start: alert and confirm
// show native dialogs. Both convert their argument to text; confirm resolves
// to the user's answer.
(function () {
  'use strict';

  function invoke(name, args) {
    return fetch('orlavo://localhost/__invoke/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    }).then(function (response) {
      var answer = response.headers.get('X-Orlavo-Answer');
      return response.json().then(function (value) {
        if (answer !== 'json') throw value;
        return value;
      });
    });
  }

  function textOf(args) {
    return args.length > 0 ? String(args[0]) : '';
  }

  window.alert = function () {
    return invoke('plugin:dialog|message', { message: textOf(arguments) }).then(
      function () {},
      function () {},
    );
  };

  window.confirm = function () {
    return invoke('plugin:dialog|confirm', { message: textOf(arguments) }).then(
      function (answer) {
        return answer === true;
      },
      function () {
        return false;
      },
    );
  };
})();
