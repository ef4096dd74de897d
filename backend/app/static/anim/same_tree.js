(function (root) {
  const A = window.DrillwiseAnim;
  const pLevel = [1, 2, 3, 4, 5, 6];
  const qLevel = [1, 2, 3, 4, 5, 7];
  A.mount(root, {
    label: 'Same Tree, recursive DFS',
    input: 'p = ' + A.fmt(pLevel) + ', q = ' + A.fmt(qLevel) + '  (level order)',
    code: `
def isSameTree(p, q):
    if not p and not q:
        return True
    if not p or not q or p.val != q.val:
        return False
    return isSameTree(p.left, q.left) and isSameTree(p.right, q.right)`,
    run(show) {
      const p = A.treeFromLevel(pLevel);
      const q = A.treeFromLevel(qLevel);
      const okP = [];
      const okQ = [];
      let bad = null; // the pair where the trees first differ
      const view = (a, b, tone) => [
        A.tree('p', p, { marks: okP.map((n) => [n, 'ok']).concat(a ? [[a, tone]] : []) }),
        A.tree('q', q, { marks: okQ.map((n) => [n, 'ok']).concat(b ? [[b, tone]] : []) }),
      ];
      show('Two trees are the same when their roots hold the same value and their left subtrees and right subtrees are the same. Walk both in step.', view(null, null), [2, 3]);
      const same = (a, b) => {
        if (!a && !b) return true;
        if (!a || !b) {
          bad = [a, b];
          show(`One side has a node (${(a || b).val}) where the other has none. Not the same.`, view(a, b, 'danger'), [4, 5]);
          return false;
        }
        if (a.val !== b.val) {
          bad = [a, b];
          show(`Values differ: ${a.val} in p, ${b.val} in q. Not the same — false travels back up and the rest is skipped.`, view(a, b, 'danger'), [4, 5]);
          return false;
        }
        show(`Both have ${a.val} here. Now compare their left subtrees, then their right subtrees.`, view(a, b, 'active'), 6);
        if (!same(a.left, b.left) || !same(a.right, b.right)) return false;
        okP.push(a);
        okQ.push(b);
        show(`The subtrees under ${a.val} match on both sides.`, view(a, b, 'ok'), 6);
        return true;
      };
      const answer = same(p, q);
      show(answer ? 'Every pair matched: the trees are the same. O(n).' : 'A mismatch was found, so the answer is false. At most O(n) pairs are compared.',
        bad ? view(bad[0], bad[1], 'danger') : view(null, null), bad ? 5 : 3);
      return answer;
    },
  });
})(document.currentScript.parentElement);
