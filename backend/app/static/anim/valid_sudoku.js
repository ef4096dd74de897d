(function (root) {
  const A = window.DrillwiseAnim;
  const board = [
    ['8', '3', '.', '.', '7', '.', '.', '.', '.'],
    ['6', '.', '.', '1', '9', '5', '.', '.', '.'],
    ['.', '9', '8', '.', '.', '.', '.', '6', '.'],
    ['8', '.', '.', '.', '6', '.', '.', '.', '3'],
    ['4', '.', '.', '8', '.', '3', '.', '.', '1'],
    ['7', '.', '.', '.', '2', '.', '.', '.', '6'],
    ['.', '6', '.', '.', '.', '.', '2', '8', '.'],
    ['.', '.', '.', '4', '1', '9', '.', '.', '5'],
    ['.', '.', '.', '.', '8', '.', '.', '7', '9'],
  ];
  // The cells of each kind of unit, in scanning order.
  const units = {
    row: (k) => Array.from({ length: 9 }, (_, c) => [k, c]),
    column: (k) => Array.from({ length: 9 }, (_, r) => [r, k]),
    box: (k) => Array.from({ length: 9 }, (_, i) => [3 * Math.floor(k / 3) + Math.floor(i / 3), 3 * (k % 3) + (i % 3)]),
  };
  const LINES = { row: 6, column: 13, box: 20 }; // the duplicate check of each pass in the code below
  A.mount(root, {
    label: 'Valid Sudoku, a fresh hash set per row, column and box',
    input: 'board = the 9 × 9 grid below ("." is empty)',
    code: `
def isValidSudoku(board):
    for row in range(9):
        seen = set()
        for i in range(9):
            d = board[row][i]
            if d != "." and d in seen:
                return False
            seen.add(d)
    for col in range(9):
        seen = set()
        for i in range(9):
            d = board[i][col]
            if d != "." and d in seen:
                return False
            seen.add(d)
    for box in range(9):
        seen = set()
        for i in range(9):
            d = board[box // 3 * 3 + i // 3][box % 3 * 3 + i % 3]
            if d != "." and d in seen:
                return False
            seen.add(d)
    return True`,
    run(show) {
      const view = (marks, seen, kind, k) => [
        A.grid('board', board, { box: 3, marks: marks }),
        A.set(kind ? `seen in ${kind} ${k}` : 'seen', seen || [], { marks: seen && seen.marks }),
      ];
      show('Check the three rules one after another: every row, then every column, then every 3 × 3 box must hold each digit at most once.', view({}), [2, 3]);
      for (const kind of ['row', 'column', 'box']) {
        for (let k = 0; k < 9; k++) {
          const seen = new Set();
          const marks = {};
          const cellsSeen = {};
          for (const [r, c] of units[kind](k)) {
            const d = board[r][c];
            if (d === '.') continue;
            marks[r + ',' + c] = 'active';
            if (seen.has(d)) {
              const [pr, pc] = cellsSeen[d];
              marks[pr + ',' + pc] = 'danger';
              marks[r + ',' + c] = 'danger';
              const chips = Array.from(seen);
              chips.marks = { [d]: 'danger' };
              show(`${kind[0].toUpperCase() + kind.slice(1)} ${k}: ${d} at (${r}, ${c}) is already in the set, seen at (${pr}, ${pc}). Duplicate.`,
                view(marks, chips, kind, k), LINES[kind]);
              show(`A ${kind} repeats a digit, so the board is not valid. Return false without checking the rest.`, view(marks, chips, kind, k), LINES[kind] + 1);
              return false;
            }
            seen.add(d);
            cellsSeen[d] = [r, c];
          }
          for (const key of Object.keys(marks)) marks[key] = 'ok';
          show(`${kind[0].toUpperCase() + kind.slice(1)} ${k}: ${seen.size ? Array.from(seen).join(', ') : 'no digits'} — each digit only once. Fresh set for the next ${kind}.`,
            view(marks, seen, kind, k), [-3, -2, -1, 0, 2].map((x) => LINES[kind] + x));
        }
      }
      show('All 27 units passed: the board is valid.', view({}), 23);
      return true;
    },
  });
})(document.currentScript.parentElement);
