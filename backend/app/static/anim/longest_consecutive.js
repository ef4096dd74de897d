(function (root) {
  const A = window.DrillwiseAnim;
  const nums = [2, 20, 4, 10, 3, 4, 5];
  A.mount(root, {
    label: 'Longest Consecutive Sequence, hash set',
    input: 'nums = ' + A.fmt(nums),
    code: `
def longestConsecutive(nums):
    numSet = set(nums)
    longest = 0
    for num in numSet:
        if num - 1 not in numSet:
            length = 1
            while num + length in numSet:
                length += 1
            longest = max(longest, length)
    return longest`,
    run(show) {
      const numSet = new Set(nums);
      let longest = 0;
      const view = (o) => [
        A.array('nums', nums),
        A.set('numSet', numSet, { marks: o.sm }),
        A.vars('', [['num', o.num === undefined ? '–' : o.num], ['length', o.length === undefined ? '–' : o.length, o.lt], ['longest', longest, o.bt]]),
      ];
      show('Put every number in a set for O(1) lookups (the duplicate 4 collapses). Only count a run from its first number: one whose num − 1 is missing.', view({}), [2, 3]);
      for (const num of numSet) {
        if (numSet.has(num - 1)) {
          show(`${num}: ${num - 1} is in the set, so ${num} is inside some run. Skip it; the run is counted from its start.`,
            view({ num: num, sm: { [num]: 'dim', [num - 1]: 'info' } }), 5);
          continue;
        }
        let length = 1;
        const run = { [num]: 'active' };
        show(`${num}: ${num - 1} is not in the set, so ${num} starts a run. Count upwards.`, view({ num: num, length: length, sm: run, lt: 'active' }), [5, 6]);
        while (numSet.has(num + length)) {
          run[num + length] = 'active';
          length++;
          show(`${num + length - 1} is in the set: the run ${num}…${num + length - 1} has length ${length}.`,
            view({ num: num, length: length, sm: run, lt: 'active' }), [7, 8]);
        }
        const better = length > longest;
        longest = Math.max(longest, length);
        show(`${num + length} is missing, so the run ends at length ${length}. ${better ? 'New longest.' : 'Not longer than ' + longest + '.'}`,
          view({ num: num, length: length, sm: Object.fromEntries(Object.keys(run).map((k) => [k, 'ok'])), bt: better ? 'ok' : null }), 9);
      }
      show(`Each number is visited at most twice (once as a start check, once inside a run), so O(n). The longest run has length ${longest}.`, view({}), 10);
      return longest;
    },
  });
})(document.currentScript.parentElement);
