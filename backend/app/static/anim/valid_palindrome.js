(function (root) {
  const A = window.DrillwiseAnim;
  const s = 'No lemon, no melon';
  A.mount(root, {
    label: 'Valid Palindrome, two pointers',
    input: `s = "${s}"`,
    code: `
def isPalindrome(s):
    l, r = 0, len(s) - 1
    while l < r:
        while l < r and not s[l].isalnum():
            l += 1
        while r > l and not s[r].isalnum():
            r -= 1
        if s[l].lower() != s[r].lower():
            return False
        l, r = l + 1, r - 1
    return True`,
    run(show) {
      const chars = s.split('');
      const alnum = (c) => /[a-z0-9]/i.test(c);
      const marks = {};
      let l = 0;
      let r = s.length - 1;
      const view = (m) => [
        A.array('s', chars.map((c) => (c === ' ' ? '␣' : c)), { pointers: { l: l, r: r }, marks: Object.assign({}, marks, m || {}) }),
      ];
      show('Compare from both ends towards the middle, ignoring case and skipping anything that is not a letter or digit.', view(), 2);
      while (l < r) {
        const skipped = [];
        while (l < r && !alnum(s[l])) { marks[l] = 'dim'; skipped.push(l); l++; }
        while (r > l && !alnum(s[r])) { marks[r] = 'dim'; skipped.push(r); r--; }
        if (skipped.length) {
          show(`Skip ${skipped.map((k) => (s[k] === ' ' ? 'the space' : `'${s[k]}'`)).join(' and ')} at index ${skipped.join(', ')}: not a letter or digit.`, view(), [4, 5, 6, 7]);
        }
        if (l >= r) break;
        const a = s[l].toLowerCase();
        const b = s[r].toLowerCase();
        if (a !== b) {
          show(`'${s[l]}' and '${s[r]}' differ, so s is not a palindrome.`, view({ [l]: 'danger', [r]: 'danger' }), [8, 9]);
          return false;
        }
        show(`'${s[l]}' and '${s[r]}' match (as '${a}'). Move both pointers inwards.`, view({ [l]: 'active', [r]: 'active' }), [8, 10]);
        marks[l] = 'ok';
        marks[r] = 'ok';
        l++;
        r--;
      }
      show('The pointers met without a mismatch: it reads the same both ways. O(n) time, O(1) space.', view(), 11);
      return true;
    },
  });
})(document.currentScript.parentElement);
