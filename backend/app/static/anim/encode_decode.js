(function (root) {
  const A = window.DrillwiseAnim;
  const strs = ['neet', 'co#de', '', 'you'];
  A.mount(root, {
    label: 'Encode and Decode Strings, length prefixes',
    input: 'strs = ' + A.fmt(strs),
    code: `
def encode(strs):
    res = ""
    for s in strs:
        res += str(len(s)) + "#" + s
    return res

def decode(s):
    res, i = [], 0
    while i < len(s):
        j = i
        while s[j] != "#":
            j += 1
        length = int(s[i:j])
        res.append(s[j + 1 : j + 1 + length])
        i = j + 1 + length
    return res`,
    run(show) {
      let encoded = '';
      const quoted = (xs) => xs.map((x) => JSON.stringify(x));
      show('A separator alone is not safe: "co#de" contains "#" and "" is empty. Write each word as its length, "#", then the word itself.',
        [A.array('strs', quoted(strs)), A.vars('', [['encoded', '""']])], 2);
      for (let w = 0; w < strs.length; w++) {
        const piece = strs[w].length + '#' + strs[w];
        encoded += piece;
        show(`Encode ${JSON.stringify(strs[w])}: append "${piece}" — the length ${strs[w].length} says exactly how many characters follow the "#".`,
          [A.array('strs', quoted(strs), { marks: { [w]: 'active' } }), A.vars('', [['encoded', JSON.stringify(encoded), 'active']])], [3, 4]);
      }
      const chars = encoded.split('');
      const out = [];
      const view = (o) => [
        A.array('encoded', chars, { pointers: o.ptrs || {}, marks: o.marks, window: o.window, windowTone: 'ok' }),
        A.vars('', o.vars || []),
        A.array('decoded', quoted(out), { index: false, marks: o.outMarks }),
      ];
      show(`Decode "${encoded}" with a read position i. Never search for "#" inside a word: the length tells where the word ends.`,
        view({ ptrs: { i: 0 } }), 8);
      let i = 0;
      while (i < encoded.length) {
        let j = i;
        while (encoded[j] !== '#') j++;
        const length = Number(encoded.slice(i, j));
        const marks = {};
        for (let x = i; x <= j; x++) marks[x] = 'active';
        show(`From i = ${i}, move j to the first "#" (index ${j}): the digits "${encoded.slice(i, j)}" give length ${length}.`,
          view({ ptrs: { i: i, j: j }, marks: marks, vars: [['length', length, 'active']] }), [10, 11, 12, 13]);
        const word = encoded.slice(j + 1, j + 1 + length);
        out.push(word);
        show(length
          ? `Take the ${length} characters after "#": ${JSON.stringify(word)}${word.includes('#') ? ' — its own "#" is just a character here' : ''}. Then i = ${j + 1 + length}.`
          : `Length 0: the word is "" and nothing is read. Then i = ${j + 1}.`,
          view({ ptrs: { i: i, j: j }, window: length ? [j + 1, j + length] : null, vars: [['length', length]], outMarks: { [out.length - 1]: 'ok' } }), [14, 15]);
        i = j + 1 + length;
      }
      show(`The read position reached the end: ${out.length} words, exactly the input. O(total length) both ways.`, view({}), 16);
      return out;
    },
  });
})(document.currentScript.parentElement);
