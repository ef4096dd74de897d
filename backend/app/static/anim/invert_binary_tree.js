(function (root) {
  const A = window.DrillwiseAnim;
  const level = [1, 2, 3, 4, 5, 6, 7];
  A.mount(root, {
    label: 'Invert Binary Tree, recursive DFS',
    input: 'root = ' + A.fmt(level) + '  (level order)',
    codeBeside: true,
    code: `
def invertTree(root):
    if not root:
        return None
    root.left, root.right = root.right, root.left
    invertTree(root.left)
    invertTree(root.right)
    return root`,
    run(show) {
      const tree = A.treeFromLevel(level);
      const calls = [];
      const done = [];
      const view = (o) => [
        A.tree('tree', tree, { marks: done.map((n) => [n, 'ok']).concat(o.marks || []), edgeMarks: o.edges }),
        A.stack('call stack', calls.map((n) => `invert(${n.val})`), { marks: { [calls.length - 1]: 'active' } }),
      ];
      show('Mirroring a tree means every node swaps its left and right child. Do it node by node with a depth-first recursion.', view({}), 1);
      const invert = (node) => {
        if (!node) return null;
        calls.push(node);
        const l = node.left;
        const r = node.right;
        [node.left, node.right] = [node.right, node.left];
        show(l || r ? `invert(${node.val}): swap its children — ${l ? l.val : 'null'} and ${r ? r.val : 'null'} change sides.`
          : `invert(${node.val}): a leaf, swapping two nulls changes nothing.`,
          view({ marks: [[node, 'active']], edges: [[node.left, 'active'], [node.right, 'active']] }), 4);
        invert(node.left);
        invert(node.right);
        done.push(node);
        calls.pop();
        if (node.left || node.right) {
          show(`Both subtrees of ${node.val} are mirrored. Return ${node.val} to ${calls.length ? 'invert(' + calls[calls.length - 1].val + ')' : 'the caller'}.`, view({}), [5, 6, 7]);
        }
        return node;
      };
      invert(tree);
      const answer = A.levelOrder(tree);
      show(`Every node was visited once: O(n) time, O(h) stack for a tree of height h. Level order now: ${A.fmt(answer)}.`, view({}), 7);
      return answer;
    },
  });
})(document.currentScript.parentElement);
