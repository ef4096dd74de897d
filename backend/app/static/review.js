// The review page: keys 1 to 4 give the four ratings, unless the user is typing.
(function () {
  'use strict';
  var form = document.getElementById('rate-form');
  if (!form) return;
  var busy = false;

  function typing(el) {
    if (!el) return false;
    var tag = el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
  }

  document.addEventListener('keydown', function (e) {
    if (busy || e.ctrlKey || e.metaKey || e.altKey || e.repeat || typing(document.activeElement)) return;
    var button = form.querySelector('button.rate[data-key="' + e.key + '"]');
    if (!button) return;
    e.preventDefault();
    busy = true;
    button.classList.add('pressed');
    form.requestSubmit(button);
  });

  form.addEventListener('submit', function () { busy = true; });
})();
