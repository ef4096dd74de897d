(function (root) {
  const A = window.DrillwiseAnim;
  const nums = [5, 1, 5, 2, 1, 5, 3];
  const k = 2;
  A.mount(root, {
    label: 'Top K Frequent Elements, bucket sort by frequency',
    input: 'nums = ' + A.fmt(nums) + ', k = ' + k,
    code: `
def topKFrequent(nums, k):
    count = {}
    freq = [[] for _ in range(len(nums) + 1)]
    for n in nums:
        count[n] = 1 + count.get(n, 0)
    for n, c in count.items():
        freq[c].append(n)
    res = []
    for c in range(len(freq) - 1, 0, -1):
        for n in freq[c]:
            res.append(n)
            if len(res) == k:
                return res`,
    run(show) {
      const count = new Map();
      // freq[c] lists the values that occur exactly c times; c can be at most n.
      const freq = Array.from({ length: nums.length + 1 }, () => []);
      const res = [];
      const view = (o) => [
        A.array('nums', nums, { pointers: { i: o.i === undefined ? null : o.i }, marks: o.marks }),
        A.map('count', count, { headers: ['value', 'count'], marks: o.cm }),
        A.array('freq (index = count)', freq.map((b) => (b.length ? b.join(',') : '·')), { marks: o.fm, pointers: { c: o.c === undefined ? null : o.c } }),
        A.array('res', res, { index: false, marks: o.rm }),
      ];
      show(`Count each value, then place values in buckets by their count, then read buckets from the highest count until k = ${k} values are taken.`, view({}), [2, 3]);
      for (let i = 0; i < nums.length; i++) {
        count.set(nums[i], (count.get(nums[i]) || 0) + 1);
        show(`Count ${nums[i]}: seen ${count.get(nums[i])} time${count.get(nums[i]) > 1 ? 's' : ''} so far.`,
          view({ i: i, marks: { [i]: 'active' }, cm: { [nums[i]]: 'active' } }), [4, 5]);
      }
      for (const [v, c] of count) {
        freq[c].push(v);
        show(`${v} occurs ${c} time${c > 1 ? 's' : ''}: put it in bucket freq[${c}].`, view({ cm: { [v]: 'active' }, fm: { [c]: 'active' }, c: c }), [6, 7]);
      }
      for (let c = freq.length - 1; c > 0; c--) {
        if (!freq[c].length) continue;
        for (const v of freq[c]) {
          res.push(v);
          show(`Bucket ${c} holds ${v}: take it (${res.length} of ${k}).`, view({ fm: { [c]: 'ok' }, c: c, rm: { [res.length - 1]: 'ok' } }), [10, 11]);
          if (res.length === k) {
            show(`k = ${k} values taken, the most frequent first. No sorting needed: O(n) time.`, view({ rm: res.map((_, j) => [j, 'ok']) }), [12, 13]);
            return res;
          }
        }
      }
      return res;
    },
  });
})(document.currentScript.parentElement);
