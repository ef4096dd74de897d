(function (root) {
  const A = window.DrillwiseAnim;
  const nums = [1, 2, 1, 0, 4, 2, 6];
  const k = 3;
  A.mount(root, {
    label: 'Sliding Window Maximum, monotonic deque',
    input: 'nums = ' + A.fmt(nums) + ', k = ' + k,
    code: `
def maxSlidingWindow(nums, k):
    output = []
    q = deque()  # indices
    l = r = 0
    while r < len(nums):
        while q and nums[q[-1]] < nums[r]:
            q.pop()
        q.append(r)
        if l > q[0]:
            q.popleft()
        if (r + 1) >= k:
            output.append(nums[q[0]])
            l += 1
        r += 1
    return output`,
    run(show) {
      const output = [];
      const q = []; // indices; their values decrease from front to back
      let l = 0;
      const view = (r, o) => [
        A.array('nums', nums, { pointers: { l: l, r: r }, marks: o.marks || {}, window: r === null ? null : [l, r] }),
        A.deque('q (index: value)', q.map((i) => `${i}: ${nums[i]}`), { marks: o.qm, wide: true }),
        A.array('output', output, { index: false, marks: o.om }),
      ];
      show('The deque keeps indices of values that could still be a window maximum, in decreasing order of value. Its front is the maximum.', view(null, {}), [2, 3, 4]);
      for (let r = 0; r < nums.length; r++) {
        while (q.length && nums[q[q.length - 1]] < nums[r]) {
          const gone = q[q.length - 1];
          show(`${nums[r]} (index ${r}) is larger than ${nums[gone]} (index ${gone}) at the back; ${nums[gone]} can never be a maximum again. Pop it.`,
            view(r, { marks: { [r]: 'active', [gone]: 'dim' }, qm: { [q.length - 1]: 'danger' } }), [6, 7]);
          q.pop();
        }
        q.push(r);
        show(`Push index ${r} (${nums[r]}) at the back.`, view(r, { marks: { [r]: 'active' }, qm: { [q.length - 1]: 'active' } }), 8);
        if (l > q[0]) {
          show(`Index ${q[0]} at the front slid out of the window (l = ${l}). Pop it from the front.`, view(r, { qm: { 0: 'danger' } }), [9, 10]);
          q.shift();
        }
        if (r + 1 >= k) {
          output.push(nums[q[0]]);
          show(`The window ${A.fmt(nums.slice(l, r + 1))} is full: its maximum is the front, ${nums[q[0]]}.`,
            view(r, { marks: { [q[0]]: 'ok' }, qm: { 0: 'ok' }, om: { [output.length - 1]: 'ok' } }), [11, 12, 13]);
          l++;
        }
      }
      show(`Every index enters and leaves the deque at most once: O(n) for all ${output.length} windows.`, view(null, {}), 15);
      return output;
    },
  });
})(document.currentScript.parentElement);
