/*
 * Drillwise step-through animation player.
 *
 * One shared engine for every algorithm partial. A partial runs its algorithm once on a
 * small input and records a snapshot of the data structures at every step (`show`); the
 * engine then only plays those snapshots back. Recording up front keeps the algorithm
 * code plain (no coroutines, no undo logic) and makes stepping backwards free.
 *
 *   DrillwiseAnim.mount(rootElement, {
 *     input: 'nums = [2, 7], target = 9',      // shown above the stage
 *     code: 'def twoSum(nums, target): ...',   // optional listing; show() names its line
 *     codeBeside: true,                        // optional: a narrow picture keeps the code beside it
 *     run: function (show) {                    // the real algorithm
 *       show('caption with `code`', [DrillwiseAnim.array('nums', nums, {...}), ...], 3);
 *       return answer;                          // shown on the last step
 *     }
 *   });
 *
 * Panel builders copy what they are given at the moment they are called, so the
 * algorithm may keep mutating its own arrays, maps and nodes afterwards.
 *
 * A partial (backend/app/animations/<name>.html) is its markup and style plus a script tag
 * for its program, static/anim/<name>.js, which mounts on the element around that tag
 * (document.currentScript.parentElement): the pages allow no inline script.
 *
 * Every instance keeps its state in its own closure and finds its elements through its
 * own root, so any number of animations (even the same partial twice) share a page.
 * The file may be loaded more than once; only the first load defines the global.
 */
(function () {
  'use strict';
  if (window.DrillwiseAnim) return;

  var BASE_DELAY_MS = 1200;
  var SPEEDS = [0.5, 1, 2, 4];
  var TONES = { active: 1, ok: 1, warn: 1, danger: 1, info: 1, dim: 1, done: 1 };

  // ---------------------------------------------------------------- text helpers

  function esc(s) {
    return String(s).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  // The answer form: JSON-like, strings quoted, lists with ", " between items.
  function fmt(v) {
    if (v === null || v === undefined) return 'null';
    if (Array.isArray(v)) return '[' + v.map(fmt).join(', ') + ']';
    if (typeof v === 'string') return JSON.stringify(v);
    return String(v);
  }

  // The cell form: strings bare, everything else as in the answer form.
  function show(v) {
    return typeof v === 'string' ? v : fmt(v);
  }

  // Captions are plain text; `backticks` mark code.
  function rich(s) {
    return esc(s).replace(/`([^`]+)`/g, '<code>$1</code>');
  }

  function tone(t) {
    return t && TONES[t] ? ' t-' + t : '';
  }

  // ---------------------------------------------------------------- copying input

  function clone(v) {
    if (v instanceof Map) {
      var m = [];
      v.forEach(function (val, key) { m.push([key, clone(val)]); });
      return m;
    }
    if (v instanceof Set) return Array.from(v);
    if (Array.isArray(v)) return v.map(clone);
    if (v && typeof v === 'object') {
      var o = {};
      Object.keys(v).forEach(function (k) { o[k] = clone(v[k]); });
      return o;
    }
    return v;
  }

  // Maps, plain objects and arrays of pairs all become an array of [key, value].
  function entries(m) {
    if (m instanceof Map) return clone(m);
    if (Array.isArray(m)) return clone(m);
    return Object.keys(m || {}).map(function (k) { return [k, clone(m[k])]; });
  }

  // `marks` may be an object, a Map, or an array of [key, tone] pairs.
  function markTable(marks, keyOf) {
    var out = {};
    if (!marks) return out;
    var list = marks instanceof Map ? Array.from(marks.entries())
      : Array.isArray(marks) ? marks
        : Object.keys(marks).map(function (k) { return [k, marks[k]]; });
    list.forEach(function (p) {
      if (p[0] === null || p[0] === undefined) return;
      var key = keyOf ? keyOf(p[0]) : String(p[0]);
      if (key !== null && key !== undefined) out[key] = p[1];
    });
    return out;
  }

  // Pointers: {name: position} or {name: {at, tone}}; null hides the pointer but keeps
  // its place in the markup, so a pointer that comes back slides instead of popping.
  function pointerList(ptrs, posOf) {
    if (!ptrs) return [];
    return Object.keys(ptrs).map(function (name) {
      var p = ptrs[name];
      var at = p, t = 'active';
      if (p && typeof p === 'object' && 'at' in p) { at = p.at; t = p.tone || 'active'; }
      var pos = at === null || at === undefined ? null : posOf ? posOf(at) : at;
      return { name: name, at: pos === undefined ? null : pos, tone: t };
    });
  }

  // ---------------------------------------------------------------- panel builders

  function array(label, items, o) {
    o = o || {};
    return {
      kind: 'array', label: label, items: clone(items),
      marks: markTable(o.marks), pointers: pointerList(o.pointers),
      window: o.window ? o.window.slice() : null, windowTone: o.windowTone || 'active',
      sub: o.sub ? clone(o.sub) : null, index: o.index !== false, wide: o.wide !== false
    };
  }

  function table(label, headers, rows, o) {
    o = o || {};
    return {
      kind: 'table', label: label, headers: headers ? headers.slice() : null, rows: clone(rows),
      marks: markTable(o.marks), empty: o.empty || 'empty', wide: !!o.wide
    };
  }

  function map(label, m, o) {
    o = o || {};
    var rows = entries(m).map(function (e) { return [show(e[0]), show(e[1])]; });
    var marks = markTable(o.marks);
    var byRow = {};
    rows.forEach(function (r, i) { if (marks[r[0]]) byRow[i] = marks[r[0]]; });
    return {
      kind: 'table', label: label, headers: o.headers || ['key', 'value'], rows: rows,
      marks: byRow, empty: o.empty || 'empty', wide: !!o.wide
    };
  }

  function set(label, s, o) {
    o = o || {};
    var items = (s instanceof Set ? Array.from(s) : clone(s)).map(show);
    return { kind: 'chips', label: label, items: items, marks: markTable(o.marks), wide: !!o.wide, brace: true };
  }

  function stack(label, items, o) {
    o = o || {};
    return { kind: 'stack', label: label, items: clone(items).map(show), marks: markTable(o.marks), wide: false };
  }

  function deque(label, items, o) {
    o = o || {};
    return { kind: 'deque', label: label, items: clone(items).map(show), marks: markTable(o.marks), wide: !!o.wide };
  }

  function vars(label, items, o) {
    o = o || {};
    var list = Array.isArray(items) ? items : Object.keys(items).map(function (k) { return [k, items[k]]; });
    if (!list.length) return null;
    return {
      kind: 'vars', label: label,
      items: list.map(function (p) { return [String(p[0]), show(p[1]), p[2] || null]; }),
      wide: !!o.wide
    };
  }

  function bars(label, values, o) {
    o = o || {};
    return {
      kind: 'bars', label: label, values: values.slice(), water: o.water ? o.water.slice() : null,
      marks: markTable(o.marks), pointers: pointerList(o.pointers),
      box: o.box ? clone(o.box) : null, wide: true
    };
  }

  function grid(label, rows, o) {
    o = o || {};
    return {
      kind: 'grid', label: label, rows: clone(rows), marks: markTable(o.marks),
      box: o.box || 0, wide: o.wide !== false
    };
  }

  // Linked list. `nodes` fixes the drawing order (and so the positions); `rows` may lay
  // nodes out on several rows instead, e.g. the two halves of a list being merged.
  // Marks, edge marks and pointers refer to node objects; nodes are read now, so later
  // relinking does not change this snapshot.
  function list(label, nodes, o) {
    o = o || {};
    var layout = [];
    if (o.rows) {
      o.rows.forEach(function (row, r) {
        row.forEach(function (n, c) { layout.push({ node: n, x: c + (r ? (o.rowShift || 0) : 0), y: r }); });
      });
    } else {
      nodes.forEach(function (n, i) { layout.push({ node: n, x: i, y: 0 }); });
    }
    var idx = function (n) {
      for (var i = 0; i < layout.length; i++) if (layout[i].node === n) return i;
      return null;
    };
    return {
      kind: 'list', label: label,
      nodes: layout.map(function (l) {
        var n = l.node;
        return {
          val: show(n.val), x: l.x, y: l.y, key: n.id !== undefined ? n.id : null,
          next: n.next ? idx(n.next) : null, random: n.random ? idx(n.random) : null,
          hasRandom: 'random' in n
        };
      }),
      marks: markTable(o.marks, idx), edgeMarks: markTable(o.edgeMarks, idx),
      pointers: pointerList(o.pointers, idx), showRandom: !!o.random, nulls: o.nulls !== false,
      wide: true
    };
  }

  // Binary tree; nodes need a stable `id` (treeFromLevel gives them one) so that a node
  // keeps its element while the tree changes shape, and moves instead of reappearing.
  function tree(label, root, o) {
    o = o || {};
    var nodes = [];
    (function walk(n, depth, parent) {
      if (!n) return;
      walk(n.left, depth + 1, n);
      nodes.push({ id: n.id, val: show(n.val), depth: depth, x: nodes.length, parent: parent ? parent.id : null, ref: n });
      walk(n.right, depth + 1, n);
    })(root, 0, null);
    var keyOf = function (n) { return n && n.id !== undefined ? String(n.id) : null; };
    var marks = markTable(o.marks, keyOf), notes = markTable(o.notes, keyOf), edges = markTable(o.edgeMarks, keyOf);
    return {
      kind: 'tree', label: label, wide: o.wide !== undefined ? !!o.wide : false,
      nodes: nodes.map(function (n) {
        return {
          id: n.id, val: n.val, depth: n.depth, x: n.x, parent: n.parent,
          tone: marks[String(n.id)] || null, note: notes[String(n.id)] || null, edge: edges[String(n.id)] || null
        };
      })
    };
  }

  // Several panels stacked in one column, e.g. the sets that sit beside a board.
  function column(panels, o) {
    o = o || {};
    return { kind: 'column', label: o.label || '', panels: panels.filter(Boolean), wide: !!o.wide };
  }

  // ---------------------------------------------------------------- data helpers for partials

  function makeList(values) {
    var nodes = values.map(function (v, i) { return { id: i, val: v, next: null }; });
    for (var i = 0; i + 1 < nodes.length; i++) nodes[i].next = nodes[i + 1];
    return nodes;
  }

  function listValues(head, limit) {
    var out = [], n = head, guard = limit || 1000;
    while (n && guard-- > 0) { out.push(n.val); n = n.next; }
    return out;
  }

  function treeFromLevel(values) {
    if (!values.length || values[0] === null) return null;
    var id = 0;
    var mk = function (v) { return { id: id++, val: v, left: null, right: null }; };
    var root = mk(values[0]), queue = [root], i = 1;
    while (queue.length && i < values.length) {
      var n = queue.shift();
      if (i < values.length && values[i] !== null) { n.left = mk(values[i]); queue.push(n.left); }
      i++;
      if (i < values.length && values[i] !== null) { n.right = mk(values[i]); queue.push(n.right); }
      i++;
    }
    return root;
  }

  function levelOrder(root) {
    var out = [], queue = [root];
    while (queue.length) {
      var n = queue.shift();
      if (n) { out.push(n.val); queue.push(n.left, n.right); } else out.push(null);
    }
    while (out.length && out[out.length - 1] === null) out.pop();
    return out;
  }

  // ---------------------------------------------------------------- rendering panels

  function ptrRow(ptrs, n) {
    if (!ptrs.length) return '';
    var seen = {};
    var html = ptrs.map(function (p) {
      var at = p.at;
      var hidden = at === null || at < -1 || at > n;
      var row = 0;
      if (!hidden) { row = seen[at] || 0; seen[at] = row + 1; }
      return '<span class="dwa-ptr' + tone(p.tone) + (hidden ? ' is-hidden' : '') +
        '" style="--at:' + (hidden ? 0 : at) + ';--row:' + row + '">' + esc(p.name) + '</span>';
    }).join('');
    var depth = 1;
    Object.keys(seen).forEach(function (k) { depth = Math.max(depth, seen[k]); });
    return '<div class="dwa-ptrs" style="--rows:' + depth + '">' + html + '</div>';
  }

  function cellWidth(items) {
    var w = 1;
    items.forEach(function (v) { w = Math.max(w, show(v).length); });
    return (w === 1 ? 1.9 : w <= 3 ? 2.45 : w * 0.62 + 1.2).toFixed(2) + 'em';
  }

  function renderArray(p) {
    var n = p.items.length;
    var win = p.window;
    var cells = p.items.map(function (v, i) {
      var inWin = win && i >= win[0] && i <= win[1];
      var cls = 'dwa-cell' + tone(p.marks[String(i)]) +
        (inWin ? ' in-win win-' + p.windowTone + (i === win[0] ? ' win-first' : '') + (i === win[1] ? ' win-last' : '') : '');
      var sub = p.sub ? (p.sub[i] === undefined || p.sub[i] === null ? '' : show(p.sub[i])) : p.index ? String(i) : '';
      return '<div class="' + cls + '"><span class="dwa-v">' + esc(show(v)) + '</span>' +
        (p.sub || p.index ? '<span class="dwa-i">' + esc(sub) + '</span>' : '') + '</div>';
    }).join('');
    return '<div class="dwa-array" style="--n:' + n + ';--cw:' + cellWidth(p.items) + '">' +
      '<div class="dwa-cells">' + (n ? cells : '<span class="dwa-empty">empty</span>') + '</div>' +
      ptrRow(p.pointers, n) + '</div>';
  }

  function renderTable(p) {
    if (!p.rows.length) return '<div class="dwa-empty">' + esc(p.empty) + '</div>';
    var head = p.headers ? '<thead><tr>' + p.headers.map(function (h) { return '<th>' + esc(h) + '</th>'; }).join('') + '</tr></thead>' : '';
    var body = p.rows.map(function (r, i) {
      return '<tr class="dwa-row' + tone(p.marks[String(i)]) + '">' +
        r.map(function (c) { return '<td>' + esc(show(c)) + '</td>'; }).join('') + '</tr>';
    }).join('');
    return '<table class="dwa-table">' + head + '<tbody>' + body + '</tbody></table>';
  }

  function renderChips(p) {
    var chips = p.items.map(function (v) {
      return '<span class="dwa-chip' + tone(p.marks[v]) + '">' + esc(v) + '</span>';
    }).join('');
    return '<div class="dwa-chips">' + (p.items.length ? chips : '<span class="dwa-empty">empty</span>') + '</div>';
  }

  function renderStack(p) {
    var items = p.items.map(function (v, i) {
      var top = i === p.items.length - 1;
      return '<div class="dwa-sitem' + tone(p.marks[String(i)]) + (top ? ' is-top' : '') + '">' + esc(v) + '</div>';
    }).join('');
    return '<div class="dwa-stack">' + (p.items.length ? items : '<span class="dwa-empty">empty</span>') + '</div>';
  }

  function renderDeque(p) {
    var items = p.items.map(function (v, i) {
      return '<span class="dwa-qitem' + tone(p.marks[String(i)]) + '">' + esc(v) + '</span>';
    }).join('');
    return '<div class="dwa-deque"><span class="dwa-qend">front</span><div class="dwa-qitems">' +
      (p.items.length ? items : '<span class="dwa-empty">empty</span>') + '</div><span class="dwa-qend">back</span></div>';
  }

  function renderVars(p) {
    return '<div class="dwa-vars">' + p.items.map(function (v) {
      return '<span class="dwa-var' + tone(v[2]) + '"><span class="dwa-vn">' + esc(v[0]) +
        '</span><span class="dwa-vv">' + esc(v[1]) + '</span></span>';
    }).join('') + '</div>';
  }

  function renderBars(p) {
    var n = p.values.length;
    var top = 1;
    p.values.forEach(function (v, i) { top = Math.max(top, v + (p.water ? p.water[i] || 0 : 0)); });
    if (p.box) top = Math.max(top, p.box.level);
    var cols = p.values.map(function (v, i) {
      var w = p.water ? p.water[i] || 0 : 0;
      return '<div class="dwa-bcol' + tone(p.marks[String(i)]) + '">' +
        '<div class="dwa-water" style="--h:' + w + '">' + (w ? '<span>' + w + '</span>' : '') + '</div>' +
        '<div class="dwa-bar" style="--h:' + v + '"></div></div>';
    }).join('');
    var labels = p.values.map(function (v, i) {
      return '<span class="dwa-blabel' + tone(p.marks[String(i)]) + '">' + esc(show(v)) + '</span>';
    }).join('');
    var box = p.box
      ? '<div class="dwa-box' + tone(p.box.tone || 'info') + '" style="--from:' + p.box.from + ';--to:' + p.box.to + ';--h:' + p.box.level + '">' +
        (p.box.text ? '<span>' + esc(p.box.text) + '</span>' : '') + '</div>'
      : '<div class="dwa-box is-hidden" style="--from:0;--to:0;--h:0"></div>';
    return '<div class="dwa-array dwa-barsw" style="--n:' + n + ';--cw:2.6em;--top:' + top + '">' +
      '<div class="dwa-bars">' + box + cols + '</div><div class="dwa-cells dwa-blabels">' + labels + '</div>' +
      ptrRow(p.pointers, n) + '</div>';
  }

  function renderGrid(p) {
    var b = p.box;
    var cells = [];
    p.rows.forEach(function (row, r) {
      row.forEach(function (v, c) {
        var cls = 'dwa-gcell' + tone(p.marks[r + ',' + c]) +
          (b && (c + 1) % b === 0 && c + 1 < row.length ? ' bx-r' : '') +
          (b && (r + 1) % b === 0 && r + 1 < p.rows.length ? ' bx-b' : '');
        cells.push('<span class="' + cls + '">' + esc(v === null || v === '.' ? '' : show(v)) + '</span>');
      });
    });
    return '<div class="dwa-grid" style="--cols:' + (p.rows[0] || []).length + '">' + cells.join('') + '</div>';
  }

  // ---- SVG geometry for lists and trees. Arrow heads are drawn as paths rather than
  // <marker>s because markers need document-wide ids, which would collide between
  // several animations on one page.

  function head(x, y, ang, cls) {
    var a = 8, b = 4.2, c = Math.cos(ang), s = Math.sin(ang);
    return '<path class="' + cls + ' dwa-head" d="M' + r1(x) + ' ' + r1(y) +
      'L' + r1(x - a * c + b * s) + ' ' + r1(y - a * s - b * c) +
      'L' + r1(x - a * c - b * s) + ' ' + r1(y - a * s + b * c) + 'Z"/>';
  }

  function r1(v) { return Math.round(v * 10) / 10; }

  // Point where the ray from the box centre (cx, cy) towards (tx, ty) leaves the box.
  function boxEdge(cx, cy, tx, ty, hw, hh) {
    var dx = tx - cx, dy = ty - cy;
    if (!dx && !dy) return [cx, cy];
    var t = Math.min(dx ? hw / Math.abs(dx) : Infinity, dy ? hh / Math.abs(dy) : Infinity);
    return [cx + dx * t, cy + dy * t];
  }

  function renderList(p) {
    var BH = 34, COL = 86, ROW = 92;
    // Boxes widen for longer labels ("dummy"); arrows attach to each box's own edge.
    var bw = function (n) { return Math.min(72, Math.max(46, n.val.length * 8.6 + 14)); };
    var nodes = p.nodes, parts = [], bounds = { x0: 0, x1: 0, y0: -BH / 2, y1: BH / 2 };
    var grow = function (x, y) {
      bounds.x0 = Math.min(bounds.x0, x); bounds.x1 = Math.max(bounds.x1, x);
      bounds.y0 = Math.min(bounds.y0, y); bounds.y1 = Math.max(bounds.y1, y);
    };
    var pos = nodes.map(function (n) { return { x: n.x * COL, y: n.y * ROW }; });
    var rows = 1;
    nodes.forEach(function (n) { rows = Math.max(rows, n.y + 1); });
    // On one row: next arcs (cycles) above and pointer labels below, except when random
    // pointers are drawn, which take the space below and push the labels above. On two
    // rows everything of the top row goes above it and everything of the bottom row below.
    var labelsAbove = function (n) { return rows > 1 ? n.y === 0 : p.showRandom; };
    var arcsAbove = function (n, random) { return rows > 1 ? n.y === 0 : !random; };
    var hasEdge = {};
    nodes.forEach(function (n, i) { if (n.next !== null) hasEdge[i + '>' + n.next] = true; });

    var arrow = function (i, j, random) {
      var a = pos[i], b = pos[j], na = nodes[i], wa = bw(na) / 2, wb = bw(nodes[j]) / 2;
      var cls = random ? 'dwa-edge dwa-rand' : 'dwa-edge' + tone(p.edgeMarks[String(i)]);
      var sameRow = a.y === b.y;
      var adjacent = sameRow && Math.abs(Math.abs(b.x - a.x) - COL) < 1;
      if (i === j) {
        var up = arcsAbove(na, random) ? -1 : 1;
        var sx = a.x + 8, sy = a.y + up * BH / 2, ex = a.x - 8;
        var d = 'M' + sx + ' ' + sy + 'C' + (sx + 22) + ' ' + (sy + up * 34) + ' ' + (ex - 22) + ' ' + (sy + up * 34) + ' ' + ex + ' ' + sy;
        grow(a.x, sy + up * 30);
        parts.push('<path class="' + cls + '" d="' + d + '"/>' + head(ex, sy, Math.atan2(-up * 34, 22), cls));
      } else if (adjacent && !random) {
        var dir = b.x > a.x ? 1 : -1;
        var off = hasEdge[j + '>' + i] ? (dir > 0 ? -6 : 6) : 0;
        var x1 = a.x + dir * wa, x2 = b.x - dir * (wb + 1);
        parts.push('<path class="' + cls + '" d="M' + x1 + ' ' + (a.y + off) + 'L' + x2 + ' ' + (b.y + off) + '"/>' +
          head(x2, b.y + off, dir > 0 ? 0 : Math.PI, cls));
      } else if (sameRow) {
        var s = arcsAbove(na, random) ? -1 : 1;
        var span = Math.abs(b.x - a.x) / COL;
        var h = Math.min(26 + 16 * span, 90);
        var ax = a.x + (b.x > a.x ? 6 : -6), bx = b.x + (b.x > a.x ? -6 : 6);
        var ay = a.y + s * BH / 2, by = b.y + s * (BH / 2 + 1);
        var c1y = ay + s * h, c2y = by + s * h;
        parts.push('<path class="' + cls + '" d="M' + ax + ' ' + ay + 'C' + ax + ' ' + c1y + ' ' + bx + ' ' + c2y + ' ' + bx + ' ' + by + '"/>' +
          head(bx, by, Math.atan2(by - c2y, 0.0001), cls));
        grow(ax, ay + s * h * 0.78);
      } else {
        var e1 = boxEdge(a.x, a.y, b.x, b.y, wa, BH / 2), e2 = boxEdge(b.x, b.y, a.x, a.y, wb + 1, BH / 2 + 1);
        parts.push('<path class="' + cls + '" d="M' + r1(e1[0]) + ' ' + r1(e1[1]) + 'L' + r1(e2[0]) + ' ' + r1(e2[1]) + '"/>' +
          head(e2[0], e2[1], Math.atan2(e2[1] - e1[1], e2[0] - e1[0]), cls));
      }
    };

    nodes.forEach(function (n, i) { if (n.next !== null) arrow(i, n.next, false); });
    if (p.showRandom) nodes.forEach(function (n, i) { if (n.random !== null) arrow(i, n.random, true); });

    var boxes = nodes.map(function (n, i) {
      var c = pos[i], BW = bw(n);
      grow(c.x - BW / 2, c.y - BH / 2); grow(c.x + BW / 2, c.y + BH / 2);
      var nul = n.next === null && p.nulls
        ? '<text class="dwa-null" x="' + (c.x + BW / 2 + 4) + '" y="' + (c.y - BH / 2 + 2) + '">\u2205</text>' : '';
      if (nul) grow(c.x + BW / 2 + 14, c.y);
      return '<g class="dwa-node' + tone(p.marks[String(i)]) + '"><rect x="' + (c.x - BW / 2) + '" y="' + (c.y - BH / 2) +
        '" width="' + BW + '" height="' + BH + '" rx="7"/><text x="' + c.x + '" y="' + (c.y + 5) + '">' + esc(n.val) + '</text>' + nul + '</g>';
    }).join('');

    var stackAt = {};
    var labels = p.pointers.map(function (ptr) {
      if (ptr.at === null) return '<text class="dwa-plabel is-hidden" x="0" y="0">' + esc(ptr.name) + '</text>';
      var n = nodes[ptr.at], c = pos[ptr.at];
      var k = stackAt[ptr.at] || 0;
      stackAt[ptr.at] = k + 1;
      var above = labelsAbove(n);
      var y = above ? c.y - BH / 2 - 8 - k * 15 : c.y + BH / 2 + 16 + k * 15;
      grow(c.x, y + (above ? -12 : 4));
      return '<text class="dwa-plabel' + tone(ptr.tone) + '" x="' + c.x + '" y="' + y + '">' + esc(ptr.name) + '</text>';
    }).join('');

    var pad = 6;
    var x0 = bounds.x0 - pad, y0 = bounds.y0 - pad, w = bounds.x1 - bounds.x0 + 2 * pad, h = bounds.y1 - bounds.y0 + 2 * pad;
    if (!nodes.length) return '<div class="dwa-empty">empty list</div>';
    return '<svg class="dwa-svg" viewBox="' + r1(x0) + ' ' + r1(y0) + ' ' + r1(w) + ' ' + r1(h) + '" width="' + r1(w) +
      '" height="' + r1(h) + '" role="img" aria-label="' + esc(p.label || 'linked list') + '">' + parts.join('') + boxes + labels + '</svg>';
  }

  function renderTree(p) {
    var R = 17, DX = 44, DY = 62, pad = 6;
    if (!p.nodes.length) return '<div class="dwa-empty">empty tree</div>';
    var byId = {};
    p.nodes.forEach(function (n) { byId[n.id] = n; });
    var cx = function (n) { return n.x * DX + R + pad; };
    var cy = function (n) { return n.depth * DY + R + pad + 4; };
    var maxDepth = 0;
    p.nodes.forEach(function (n) { maxDepth = Math.max(maxDepth, n.depth); });
    // Stable element order by id, so a node that moves keeps its element and glides.
    var ordered = p.nodes.slice().sort(function (a, b) { return a.id - b.id; });
    var edges = ordered.map(function (n) {
      if (n.parent === null) return '<path class="dwa-tedge is-hidden" d="M0 0L0 0"/>';
      var q = byId[n.parent];
      var x1 = cx(q), y1 = cy(q), x2 = cx(n), y2 = cy(n);
      var len = Math.hypot(x2 - x1, y2 - y1);
      var ux = (x2 - x1) / len, uy = (y2 - y1) / len;
      return '<path class="dwa-tedge' + tone(n.edge) + '" d="M' + r1(x1 + ux * R) + ' ' + r1(y1 + uy * R) + 'L' + r1(x2 - ux * R) + ' ' + r1(y2 - uy * R) + '"/>';
    }).join('');
    var nodes = ordered.map(function (n) {
      return '<g class="dwa-tnode' + tone(n.tone) + '" style="transform:translate(' + cx(n) + 'px,' + cy(n) + 'px)">' +
        '<circle r="' + R + '"/><text y="5">' + esc(n.val) + '</text>' +
        (n.note ? '<text class="dwa-note" x="' + (R + 3) + '" y="' + (-R + 4) + '">' + esc(n.note) + '</text>' : '') + '</g>';
    }).join('');
    var w = (p.nodes.length - 1) * DX + 2 * R + 2 * pad + 34;
    var h = maxDepth * DY + 2 * R + 2 * pad + 8;
    return '<svg class="dwa-svg" viewBox="0 0 ' + w + ' ' + h + '" width="' + w + '" height="' + h +
      '" role="img" aria-label="' + esc(p.label || 'binary tree') + '">' + edges + nodes + '</svg>';
  }

  function renderColumn(p) {
    return '<div class="dwa-column">' + p.panels.map(renderPanel).join('') + '</div>';
  }

  var RENDER = {
    column: renderColumn,
    array: renderArray, table: renderTable, chips: renderChips, stack: renderStack, deque: renderDeque,
    vars: renderVars, bars: renderBars, grid: renderGrid, list: renderList, tree: renderTree
  };

  function renderPanel(p) {
    var label = p.label ? '<div class="dwa-label">' + esc(p.label) + '</div>' : '';
    return '<section class="dwa-panel dwa-k-' + p.kind + (p.wide ? ' is-wide' : '') + '">' + label +
      '<div class="dwa-body">' + RENDER[p.kind](p) + '</div></section>';
  }

  // ---------------------------------------------------------------- DOM morphing

  // Brings `from` into the shape of `to` while keeping elements that are still there, so
  // CSS transitions (a pointer sliding, a node moving) run between steps.
  function morph(from, to) {
    if (from.nodeType !== to.nodeType || from.nodeName !== to.nodeName) {
      from.parentNode.replaceChild(to, from);
      return;
    }
    if (from.nodeType === 3) {
      if (from.nodeValue !== to.nodeValue) from.nodeValue = to.nodeValue;
      return;
    }
    var i, a;
    for (i = 0; i < to.attributes.length; i++) {
      a = to.attributes[i];
      if (from.getAttribute(a.name) !== a.value) from.setAttribute(a.name, a.value);
    }
    for (i = from.attributes.length - 1; i >= 0; i--) {
      a = from.attributes[i];
      if (!to.hasAttribute(a.name)) from.removeAttribute(a.name);
    }
    var kids = Array.prototype.slice.call(to.childNodes);
    for (i = 0; i < kids.length; i++) {
      if (i < from.childNodes.length) morph(from.childNodes[i], kids[i]);
      else from.appendChild(kids[i]);
    }
    while (from.childNodes.length > kids.length) from.removeChild(from.lastChild);
  }

  // ---------------------------------------------------------------- the player

  var ICONS = {
    restart: '<path d="M5 4h2v16H5zM19 5v14L9 12z"/>',
    back: '<path d="M18 5v14L8 12zM6 5h2v14H6z"/>',
    play: '<path d="M7 4v16l13-8z"/>',
    pause: '<path d="M6 4h4v16H6zM14 4h4v16h-4z"/>',
    forward: '<path d="M6 5v14l10-7zM16 5h2v14h-2z"/>'
  };

  function icon(name) {
    return '<svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">' + ICONS[name] + '</svg>';
  }

  function mount(root, anim) {
    if (!root || root.dwaMounted) return null;
    root.dwaMounted = true;

    var code = anim.code ? (Array.isArray(anim.code) ? anim.code : String(anim.code).replace(/^\n+|\s+$/g, '').split('\n')) : null;
    var steps = [];
    // `line` is the 1-based line of `anim.code` (or a list of lines) that the step is at.
    var record = function (caption, panels, line) {
      steps.push({
        caption: String(caption || ''), panels: (panels || []).filter(Boolean),
        lines: line === undefined || line === null ? [] : [].concat(line)
      });
    };
    var answer;
    var failure = null;
    try {
      answer = anim.run(record);
    } catch (err) {
      failure = err;
    }
    if (!steps.length) record('Nothing to show.', []);
    steps.forEach(function (st, k) {
      st.lines.forEach(function (n) {
        if (!code || !(n >= 1 && n <= code.length)) console.error('animation step ' + (k + 1) + ' points at code line ' + n + ', which does not exist');
      });
    });

    var box = document.createElement('div');
    box.className = 'dwa';
    box.tabIndex = 0;
    box.setAttribute('role', 'group');
    box.setAttribute('aria-roledescription', 'step-through animation');
    box.setAttribute('aria-label', (anim.label || 'Algorithm animation') + '. Left and right arrows step, space plays or pauses, Home restarts.');
    box.innerHTML =
      (anim.input ? '<div class="dwa-input"><span class="dwa-input-k">Input</span> <code>' + esc(anim.input) + '</code></div>' : '') +
      '<div class="dwa-view' + (code ? ' has-code' : '') + (code && anim.codeBeside ? ' code-beside' : '') + '"><div class="dwa-main"><div class="dwa-stage"></div>' +
      '<p class="dwa-caption" aria-live="polite"></p>' +
      '<div class="dwa-answer" hidden><span class="dwa-answer-k">Answer</span> <output data-anim-answer></output></div></div>' +
      (code ? '<pre class="dwa-code" aria-label="Code"><code>' + code.map(function (l, i) {
        return '<span class="dwa-line"><span class="dwa-ln" aria-hidden="true">' + (i + 1) + '</span>' + esc(l) + '</span>';
      }).join('') + '</code></pre>' : '') + '</div>' +
      '<div class="dwa-controls">' +
      '<button type="button" class="dwa-btn" data-act="restart" aria-label="Restart" title="Restart (Home)">' + icon('restart') + '</button>' +
      '<button type="button" class="dwa-btn" data-act="back" aria-label="Step back" title="Step back (\u2190)">' + icon('back') + '</button>' +
      '<button type="button" class="dwa-btn dwa-play" data-act="play" aria-label="Play" title="Play / pause (space)">' + icon('play') + '</button>' +
      '<button type="button" class="dwa-btn" data-act="forward" aria-label="Step forward" title="Step forward (\u2192)">' + icon('forward') + '</button>' +
      '<input type="range" class="dwa-scrub" min="1" max="' + steps.length + '" value="1" aria-label="Go to step">' +
      '<span class="dwa-progress"></span>' +
      (code ? '<button type="button" class="dwa-btn dwa-codebtn" data-act="code" aria-pressed="true" title="Show or hide the code">Code</button>' : '') +
      '<label class="dwa-speed">Speed <select aria-label="Playback speed">' +
      SPEEDS.map(function (s) { return '<option value="' + s + '"' + (s === 1 ? ' selected' : '') + '>' + s + '\u00d7</option>'; }).join('') +
      '</select></label></div>';
    root.appendChild(box);

    var q = function (sel) { return box.querySelector(sel); };
    var stage = q('.dwa-stage'), caption = q('.dwa-caption'), answerBox = q('.dwa-answer'),
      answerOut = q('[data-anim-answer]'), progress = q('.dwa-progress'), scrub = q('.dwa-scrub'),
      speedSel = q('select'), playBtn = q('[data-act="play"]'), view = q('.dwa-view'),
      backBtn = q('[data-act="back"]'), fwdBtn = q('[data-act="forward"]'), restartBtn = q('[data-act="restart"]');

    var codeLines = code ? box.querySelectorAll('.dwa-line') : [];
    var codeBox = q('.dwa-code');
    var at = 0, timer = null;
    var last = steps.length - 1;
    var answerText = failure ? 'error' : fmt(answer);

    var paint = function (k) {
      var s = steps[k];
      var next = document.createElement('div');
      next.className = 'dwa-stage';
      next.innerHTML = '<div class="dwa-panels">' + s.panels.map(renderPanel).join('') + '</div>';
      morph(stage, next);
      caption.innerHTML = rich(s.caption);
      for (var i = 0; i < codeLines.length; i++) codeLines[i].classList.toggle('is-current', s.lines.indexOf(i + 1) >= 0);
    };

    // A stage wider than its column scrolls sideways; fade the side that hides more, so
    // a row cut at the edge reads as "scroll for more" rather than as the whole row.
    var wide = codeBox ? [stage, codeBox] : [stage];
    var edges = function () {
      wide.forEach(function (el) {
        var max = el.scrollWidth - el.clientWidth;
        el.classList.toggle('more-left', el.scrollLeft > 2);
        el.classList.toggle('more-right', max - el.scrollLeft > 2);
      });
    };
    wide.forEach(function (el) { el.addEventListener('scroll', edges, { passive: true }); });

    var update = function () {
      paint(at);
      edges();
      var done = at === last;
      answerBox.hidden = !done;
      answerOut.textContent = done ? answerText : '';
      box.classList.toggle('is-done', done);
      progress.textContent = 'Step ' + (at + 1) + ' of ' + steps.length;
      scrub.value = String(at + 1);
      // A focused button that becomes disabled would drop the focus to the page, where
      // the review page's keys rate: keep it on the animation instead.
      var holder = document.activeElement;
      backBtn.disabled = at === 0;
      restartBtn.disabled = at === 0;
      fwdBtn.disabled = done;
      if (holder && holder.disabled && box.contains(holder)) box.focus({ preventScroll: true });
    };

    var setPlaying = function (on) {
      if (timer) { clearTimeout(timer); timer = null; }
      playBtn.innerHTML = icon(on ? 'pause' : 'play');
      playBtn.setAttribute('aria-label', on ? 'Pause' : 'Play');
      playBtn.setAttribute('aria-pressed', on ? 'true' : 'false');
      box.classList.toggle('is-playing', on);
      if (on) tick();
    };
    var tick = function () {
      timer = setTimeout(function () {
        if (at < last) { at++; update(); }
        if (at < last) tick(); else setPlaying(false);
      }, BASE_DELAY_MS / Number(speedSel.value || 1));
    };

    var go = function (k) {
      setPlaying(false);
      at = Math.max(0, Math.min(last, k));
      update();
    };
    var togglePlay = function () {
      if (timer) { setPlaying(false); return; }
      if (at === last) { at = 0; update(); }
      setPlaying(true);
    };

    box.addEventListener('click', function (e) {
      var b = e.target.closest('[data-act]');
      if (!b || !box.contains(b)) return;
      var act = b.getAttribute('data-act');
      if (act === 'restart') go(0);
      else if (act === 'back') go(at - 1);
      else if (act === 'forward') go(at + 1);
      else if (act === 'play') togglePlay();
      else if (act === 'code') {
        var on = codeBox.hidden;
        codeBox.hidden = !on;
        b.setAttribute('aria-pressed', on ? 'true' : 'false');
        fit(true);
      }
    });
    scrub.addEventListener('input', function () { go(Number(scrub.value) - 1); });
    speedSel.addEventListener('change', function () { if (timer) setPlaying(true); });

    box.addEventListener('keydown', function (e) {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      var t = e.target;
      var field = t.matches('input, select');
      var button = t.matches('button');
      switch (e.key) {
        case 'ArrowRight': if (field) return; e.preventDefault(); go(at + 1); break;
        case 'ArrowLeft': if (field) return; e.preventDefault(); go(at - 1); break;
        case 'Home': if (field) return; e.preventDefault(); go(0); break;
        case 'End': if (field) return; e.preventDefault(); go(last); break;
        case ' ': case 'Spacebar':
          if (field || button) return; // the focused control answers space itself
          e.preventDefault(); togglePlay(); break;
        default:
      }
    });

    // Reserve the height of the tallest step so the controls stay put while stepping.
    var lastWidth = -1;
    var fit = function (force) {
      var width = view.clientWidth;
      if (!width || (width === lastWidth && !force)) return;
      lastWidth = width;
      box.classList.add('dwa-measuring');
      view.style.minHeight = '';
      var tallest = 0;
      for (var k = 0; k < steps.length; k++) {
        paint(k);
        answerBox.hidden = k !== last;
        tallest = Math.max(tallest, view.offsetHeight);
      }
      view.style.minHeight = tallest + 'px';
      update();
      void view.offsetHeight;
      box.classList.remove('dwa-measuring');
    };

    update();
    fit();
    // Re-measure on the next frame: changing sizes inside the observer's own callback
    // would make the browser report a resize loop.
    var pending = false;
    if (window.ResizeObserver) {
      new ResizeObserver(function () {
        if (pending) return;
        pending = true;
        requestAnimationFrame(function () { pending = false; fit(); });
      }).observe(view);
    }

    if (failure) {
      caption.textContent = 'This animation failed to build.';
      throw failure;
    }
    return { steps: steps.length, go: go, answer: answerText };
  }

  window.DrillwiseAnim = {
    mount: mount,
    array: array, table: table, map: map, set: set, stack: stack, deque: deque, vars: vars,
    bars: bars, grid: grid, list: list, tree: tree, column: column,
    makeList: makeList, listValues: listValues, treeFromLevel: treeFromLevel, levelOrder: levelOrder,
    fmt: fmt
  };
})();
