(function (root) {
  const A = window.DrillwiseAnim;
  const strs = ['act', 'pots', 'tops', 'cat', 'stop', 'hat'];
  A.mount(root, {
    label: 'Group Anagrams, hash map keyed by sorted letters',
    input: 'strs = ' + A.fmt(strs),
    code: `
def groupAnagrams(strs):
    groups = defaultdict(list)
    for s in strs:
        key = "".join(sorted(s))
        groups[key].append(s)
    return list(groups.values())`,
    run(show) {
      const groups = new Map(); // sorted letters -> words with exactly those letters
      const view = (i, o) => [
        A.array('strs', strs, { pointers: { i: i }, marks: o.marks }),
        A.vars('', o.vars || []),
        A.map('groups', new Map(Array.from(groups, ([k, v]) => [k, A.fmt(v)])), { headers: ['key (sorted)', 'words'], marks: o.rows, wide: true }),
      ];
      show('Anagrams have the same letters, so sorting a word gives a key that all its anagrams share. Group words by that key.', view(null, {}), 2);
      for (let i = 0; i < strs.length; i++) {
        const key = strs[i].split('').sort().join('');
        const isNew = !groups.has(key);
        if (isNew) groups.set(key, []);
        groups.get(key).push(strs[i]);
        show(isNew
          ? `"${strs[i]}" sorts to "${key}", a new key: start a group for it.`
          : `"${strs[i]}" sorts to "${key}", which is already a key: add it to that group.`,
          view(i, { marks: { [i]: 'active' }, vars: [['key', `"${key}"`, 'active']], rows: { [key]: isNew ? 'active' : 'ok' } }), [4, 5]);
      }
      const answer = Array.from(groups.values());
      show(`The map's values are the answer: ${groups.size} groups. O(n · k log k) for n words of length up to k.`, view(null, {}), 6);
      return answer;
    },
  });
})(document.currentScript.parentElement);
