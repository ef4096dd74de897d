(function (root) {
  const A = window.DrillwiseAnim;
  const s = 'anagram';
  const t = 'nagaram';
  A.mount(root, {
    label: 'Valid Anagram, letter counts in two hash maps',
    input: `s = "${s}", t = "${t}"`,
    code: `
def isAnagram(s, t):
    if len(s) != len(t):
        return False
    countS, countT = {}, {}
    for i in range(len(s)):
        countS[s[i]] = 1 + countS.get(s[i], 0)
        countT[t[i]] = 1 + countT.get(t[i], 0)
    for c in countS:
        if countS[c] != countT.get(c, 0):
            return False
    return True`,
    run(show) {
      const countS = new Map();
      const countT = new Map();
      const view = (i, o) => [
        A.array('s', s.split(''), { pointers: { i: i }, marks: o.s }),
        A.array('t', t.split(''), { pointers: { i: i }, marks: o.t }),
        A.map('countS', countS, { headers: ['letter', 'count'], marks: o.cs }),
        A.map('countT', countT, { headers: ['letter', 'count'], marks: o.ct }),
      ];
      if (s.length !== t.length) {
        show(`The lengths differ (${s.length} vs ${t.length}), so they cannot be anagrams.`, view(null, {}), [2, 3]);
        return false;
      }
      show(`Both strings have ${s.length} letters. Count every letter of each string in its own hash map.`, view(null, {}), [2, 4]);
      for (let i = 0; i < s.length; i++) {
        countS.set(s[i], (countS.get(s[i]) || 0) + 1);
        countT.set(t[i], (countT.get(t[i]) || 0) + 1);
        show(`i = ${i}: count '${s[i]}' in countS (now ${countS.get(s[i])}) and '${t[i]}' in countT (now ${countT.get(t[i])}).`,
          view(i, { s: { [i]: 'active' }, t: { [i]: 'active' }, cs: { [s[i]]: 'active' }, ct: { [t[i]]: 'active' } }), [6, 7]);
      }
      for (const [ch, n] of countS) {
        const m = countT.get(ch) || 0;
        const tone = n === m ? 'ok' : 'danger';
        show(`'${ch}': ${n} in s, ${m} in t — ${n === m ? 'equal' : 'different, so not an anagram'}.`,
          view(null, { cs: { [ch]: tone }, ct: { [ch]: tone } }), n === m ? [8, 9] : [9, 10]);
        if (n !== m) return false;
      }
      const all = {};
      for (const ch of countS.keys()) all[ch] = 'ok';
      show('Every letter appears equally often in both strings (and the lengths match), so t is an anagram of s. O(n) time.',
        view(null, { cs: all, ct: all }), 11);
      return true;
    },
  });
})(document.currentScript.parentElement);
