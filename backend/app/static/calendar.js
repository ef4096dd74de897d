// The workload calendar: clicking a day (or moving with the arrow keys) lists its reviews
// and new problems beside the grid. The day payload sits in the page as JSON; every text
// from it goes into the page as text, never as markup.
(function () {
  'use strict';
  var data = document.getElementById('cal-data');
  var panel = document.getElementById('cal-detail');
  if (!data || !panel) return;
  var days;
  try { days = JSON.parse(data.textContent); } catch (e) { return; }
  var buttons = Array.prototype.slice.call(document.querySelectorAll('.cal-day[data-i]'));

  function el(tag, cls, text) {
    var node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined && text !== null) node.textContent = text;
    return node;
  }

  function chip(cls, text) { return el('span', 'chip ' + cls, text); }

  function entry(item, review) {
    var li = el('li', 'cal-entry');
    var bar = el('span', 'item-bar');
    if (item.hue !== null && item.hue !== undefined) bar.style.setProperty('--hue', String(item.hue));
    li.appendChild(bar);
    var main = el('div', 'cal-entry-main');
    var link = el('a', 'cal-entry-title', item.title);
    link.href = '/review/' + encodeURIComponent(String(item.id));
    main.appendChild(link);
    var meta = [item.category, item.difficulty].filter(function (x) { return x; }).join(' · ');
    if (meta) main.appendChild(el('span', 'cal-entry-meta', meta));
    li.appendChild(main);
    if (review) {
      var r = item.retr;
      var known = typeof r === 'number';
      var tone = !known ? 'none' : r >= 0.85 ? 'ok' : r >= 0.7 ? 'warn' : 'danger';
      var fig = el('span', 'cal-entry-recall tone-' + tone, known ? Math.round(r * 100) + '%' : 'new');
      fig.title = known ? 'Predicted recall when due' : 'No review yet';
      li.appendChild(fig);
    } else {
      li.appendChild(el('span'));
    }
    return li;
  }

  function section(title, count, items, review) {
    var box = el('section');
    var h = el('h3', null, title);
    h.appendChild(el('span', 'count', String(count)));
    box.appendChild(h);
    var ul = el('ul', 'cal-entries');
    items.forEach(function (item) { ul.appendChild(entry(item, review)); });
    box.appendChild(ul);
    return box;
  }

  function show(i) {
    var day = days[i];
    if (!day) return;
    buttons.forEach(function (b) {
      var on = Number(b.getAttribute('data-i')) === i;
      b.classList.toggle('selected', on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    });
    panel.textContent = '';
    panel.appendChild(el('h2', null, day.label));
    var flags = el('div', 'cal-flags');
    if (day.today) flags.appendChild(chip('chip-today', 'Today'));
    if (day.deadline) flags.appendChild(chip('diff-hard', 'Deadline'));
    else if (day.buffer) flags.appendChild(chip('diff-medium', 'Review-only buffer'));
    if (!day.study) flags.appendChild(chip('', 'Rest day'));
    if (flags.childNodes.length) panel.appendChild(flags);
    if (day.items.length) panel.appendChild(section('Reviews due', day.items.length, day.items, true));
    if (day.newItems.length) panel.appendChild(section('New problems', day.newItems.length, day.newItems, false));
    if (!day.items.length && !day.newItems.length) {
      panel.appendChild(el('p', 'muted', day.study ? 'Nothing planned. A free day.' : 'Nothing planned. Enjoy the rest.'));
    }
  }

  function focusDay(i) {
    var target = buttons.filter(function (b) { return Number(b.getAttribute('data-i')) === i; })[0];
    if (target) { target.focus(); show(i); }
  }

  // In a narrow window the details sit below the grids: bring them into view.
  function reveal() {
    var r = panel.getBoundingClientRect();
    if (r.top > window.innerHeight - 80) panel.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  }

  buttons.forEach(function (b) {
    b.addEventListener('click', function () { show(Number(b.getAttribute('data-i'))); reveal(); });
    b.addEventListener('keydown', function (e) {
      var i = Number(b.getAttribute('data-i'));
      var step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }[e.key];
      if (step === undefined) return;
      e.preventDefault();
      focusDay(Math.max(0, Math.min(days.length - 1, i + step)));
    });
  });

  show(0);
})();
