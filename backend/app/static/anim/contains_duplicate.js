(function (root) {
  const A = window.DrillwiseAnim;
  const nums = [1, 5, 3, 9, 5, 2];
  A.mount(root, {
    label: 'Contains Duplicate, hash set of seen values',
    input: 'nums = ' + A.fmt(nums),
    codeBeside: true,
    code: `
def hasDuplicate(nums):
    seen = set()
    for n in nums:
        if n in seen:
            return True
        seen.add(n)
    return False`,
    run(show) {
      const seen = new Set();
      const view = (i, marks, setMarks) => [
        A.array('nums', nums, { pointers: { i: i }, marks: marks }),
        A.set('seen', seen, { marks: setMarks }),
      ];
      show('Keep a hash set of the values met so far. A value that is already in the set is a duplicate.', view(null, {}), 2);
      for (let i = 0; i < nums.length; i++) {
        const n = nums[i];
        if (seen.has(n)) {
          const first = nums.indexOf(n);
          show(`i = ${i}: ${n} is already in \`seen\` (it was at index ${first}). Duplicate found.`,
            view(i, { [first]: 'danger', [i]: 'danger' }, { [n]: 'danger' }), 4);
          show(`Return true at the first repeat; the rest of the array is never read. O(n) time, O(n) space.`,
            view(null, { [first]: 'danger', [i]: 'danger' }, { [n]: 'danger' }), 5);
          return true;
        }
        seen.add(n);
        show(`i = ${i}: ${n} is not in \`seen\` (an O(1) lookup), so add it.`, view(i, { [i]: 'active' }, { [n]: 'active' }), [4, 6]);
      }
      show('Every value was new: no duplicates.', view(null, {}), 7);
      return false;
    },
  });
})(document.currentScript.parentElement);
