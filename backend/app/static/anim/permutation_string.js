(function (root) {
  const A = window.DrillwiseAnim;
  const s1 = 'abc';
  const s2 = 'lecabee';
  A.mount(root, {
    label: 'Permutation in String, fixed-size sliding window',
    input: `s1 = "${s1}", s2 = "${s2}"`,
    code: `
def checkInclusion(s1, s2):
    if len(s1) > len(s2):
        return False
    need, window = Counter(s1), Counter(s2[:len(s1)])
    for l in range(len(s2) - len(s1) + 1):
        if window == need:
            return True
        if l + len(s1) < len(s2):
            window[s2[l]] -= 1
            window[s2[l + len(s1)]] += 1
    return False`,
    run(show) {
      const need = new Map();
      for (const c of s1) need.set(c, (need.get(c) || 0) + 1);
      const win = new Map();
      const add = (c, d) => { const v = (win.get(c) || 0) + d; if (v) win.set(c, v); else win.delete(c); };
      const letters = () => Array.from(new Set(Array.from(need.keys()).concat(Array.from(win.keys())))).sort();
      // Compare the two count maps letter by letter; `diff` is the letters that disagree.
      const compare = () => letters().filter((c) => (need.get(c) || 0) !== (win.get(c) || 0));
      const table = (diff) => A.table('letter counts', ['letter', 's1', 'window'],
        letters().map((c) => [c, need.get(c) || 0, win.get(c) || 0]),
        { marks: Object.fromEntries(letters().map((c, i) => [i, diff.includes(c) ? 'danger' : 'ok'])) });
      const view = (l, diff, o) => [
        A.array('s2', s2.split(''), { pointers: { l: l, r: l === null ? null : l + s1.length - 1 }, marks: o.marks || {}, window: l === null ? null : [l, l + s1.length - 1], windowTone: o.wt || 'active' }),
        table(diff),
      ];
      if (s1.length > s2.length) {
        show('s1 is longer than s2: no window can hold it.', view(null, [], {}), [2, 3]);
        return false;
      }
      show(`A permutation of s1 is any window of s2 with ${s1.length} letters and exactly the same letter counts as s1. Slide a window of that size.`, view(null, compare(), {}), 4);
      for (let i = 0; i < s1.length; i++) add(s2[i], 1);
      for (let l = 0; ; l++) {
        const diff = compare();
        if (!diff.length) {
          show(`Window "${s2.slice(l, l + s1.length)}": every count matches s1. It is a permutation of "${s1}".`, view(l, diff, { wt: 'ok' }), 6);
          show('Return true. Each slide changes two counts, so the whole scan is O(n).', view(l, diff, { wt: 'ok' }), 7);
          return true;
        }
        show(`Window "${s2.slice(l, l + s1.length)}": counts differ for ${diff.map((c) => `'${c}'`).join(', ')}.`, view(l, diff, {}), 6);
        if (l + s1.length >= s2.length) break;
        add(s2[l], -1);
        add(s2[l + s1.length], 1);
        show(`Slide right: drop '${s2[l]}' on the left, take '${s2[l + s1.length]}' on the right.`,
          view(l + 1, compare(), { marks: { [l]: 'dim', [l + s1.length]: 'active' } }), [8, 9, 10]);
      }
      show('No window matched: s2 holds no permutation of s1.', view(null, [], {}), 11);
      return false;
    },
  });
})(document.currentScript.parentElement);
