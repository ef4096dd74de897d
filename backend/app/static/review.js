// The review page's keyboard: keys 1 to 4 rate, but only while the focus is on the page
// itself or on the rating form; an animation's controls, the selects and the note keep
// their own keys. Escape from anywhere else comes back to the ratings. "W" opens the
// note; in the note, Escape and Tab go back to the ratings and Ctrl+Enter moves to Good;
// the arrows move between the rating buttons; "B" goes back to Today.
(function () {
  'use strict';
  var form = document.getElementById('rate-form');
  if (!form) return;
  var note = document.getElementById('note');
  var buttons = Array.prototype.slice.call(form.querySelectorAll('button.rate'));
  var busy = false;

  // Back to this page from the browser's memory after a rating: show it as it is now, so
  // the day's set and the form's review version are current.
  window.addEventListener('pageshow', function (e) { if (e.persisted) window.location.reload(); });

  function typing(el) {
    if (!el) return false;
    var tag = el.tagName;
    return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
  }

  // The page (nothing focused) or the rating form outside its fields.
  function ratingFocus() {
    var el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return true;
    return form.contains(el) && !typing(el);
  }

  function rate(button) {
    busy = true;
    button.classList.add('pressed');
    form.requestSubmit(button);
  }

  function button(rating) {
    return form.querySelector('button.rate[value="' + rating + '"]');
  }

  document.addEventListener('keydown', function (e) {
    if (busy || e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || e.repeat) return;
    // Escape from anywhere else on the page (an animation's controls, a history form)
    // comes back to the ratings.
    var el = document.activeElement;
    if (e.key === 'Escape' && el && el !== document.body && !form.contains(el) && !el.closest('dialog')) {
      e.preventDefault();
      form.focus();
      return;
    }
    if (!ratingFocus()) return;
    var key = e.key;
    var target = form.querySelector('button.rate[data-key="' + key + '"]');
    if (target) {
      e.preventDefault();
      rate(target);
      return;
    }
    if ((key === 'w' || key === 'W') && note) {
      e.preventDefault();
      note.focus();
      return;
    }
    if (key === 'b' || key === 'B') {
      var back = document.getElementById('back-today');
      if (back) { e.preventDefault(); window.location.assign(back.href); }
      return;
    }
    var at = buttons.indexOf(document.activeElement);
    if (at >= 0 && (key === 'ArrowRight' || key === 'ArrowLeft')) {
      e.preventDefault();
      buttons[(at + (key === 'ArrowRight' ? 1 : buttons.length - 1)) % buttons.length].focus();
    }
  });

  if (note) {
    note.addEventListener('keydown', function (e) {
      if (e.key === 'Escape') {
        e.preventDefault();
        form.focus();
      } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        button('good').focus();
      } else if (e.key === 'Tab' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
        // The next field in the page's order is the animation; the ratings are what follows a note.
        e.preventDefault();
        buttons[0].focus();
      }
    });
  }

  form.addEventListener('submit', function () { busy = true; });
})();
