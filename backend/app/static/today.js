// The Today page: "N" opens the next due review (or, with nothing due, the reviews
// ahead), so the daily loop needs no Tab.
(function () {
  'use strict';
  var next = document.querySelector('[data-next-review]');
  if (!next) return;

  function typing(el) {
    if (!el) return false;
    var tag = el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
  }

  document.addEventListener('keydown', function (e) {
    if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
    if ((e.key !== 'n' && e.key !== 'N') || typing(document.activeElement)) return;
    e.preventDefault();
    window.location.assign(next.href);
  });
})();
