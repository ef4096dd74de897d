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
  A.mount(root, {
    label: 'Valid Sudoku in one pass',
    input: 'board = the 9 × 9 grid below ("." is empty)',
    code: `
def isValidSudoku(board):
    rows = defaultdict(set)
    cols = defaultdict(set)
    boxes = defaultdict(set)
    for r in range(9):
        for c in range(9):
            d = board[r][c]
            if d == ".":
                continue
            b = (r // 3) * 3 + c // 3
            if d in rows[r] or d in cols[c] or d in boxes[b]:
                return False
            rows[r].add(d)
            cols[c].add(d)
            boxes[b].add(d)
    return True`,
    run(show) {
      const rows = Array.from({ length: 9 }, () => new Set());
      const cols = Array.from({ length: 9 }, () => new Set());
      const boxes = Array.from({ length: 9 }, () => new Set());
      // Dim everything outside the cell's row, column and box.
      const unitMarks = (r, c) => {
        const m = {};
        for (let i = 0; i < 9; i++) {
          for (let j = 0; j < 9; j++) {
            const inBox = Math.floor(i / 3) === Math.floor(r / 3) && Math.floor(j / 3) === Math.floor(c / 3);
            if (i !== r && j !== c && !inBox) m[i + ',' + j] = 'dim';
          }
        }
        return m;
      };
      const view = (r, c, marks, hit) => {
        if (r === null) return [A.grid('board', board, { box: 3, marks: marks })];
        const b = 3 * Math.floor(r / 3) + Math.floor(c / 3);
        const d = board[r][c];
        const tone = (which) => (hit === which ? { [d]: 'danger' } : {});
        return [
          A.grid('board', board, { box: 3, marks: marks }),
          A.column([
            A.set(`rows[${r}]`, rows[r], { marks: tone('row') }),
            A.set(`cols[${c}]`, cols[c], { marks: tone('col') }),
            A.set(`boxes[${b}]`, boxes[b], { marks: tone('box') }),
            A.vars('', [['box', `(${r} / 3) * 3 + ${c} / 3 = ${b}`]]),
          ]),
        ];
      };
      show('Keep 27 sets at once: one per row, per column and per 3 × 3 box. Scan the board once; each digit is checked against its three sets.', view(null, null, {}), [2, 3, 4]);
      const done = {};
      for (let r = 0; r < 9; r++) {
        for (let c = 0; c < 9; c++) {
          const d = board[r][c];
          if (d === '.') continue;
          const b = 3 * Math.floor(r / 3) + Math.floor(c / 3);
          const hit = rows[r].has(d) ? 'row' : cols[c].has(d) ? 'col' : boxes[b].has(d) ? 'box' : null;
          const marks = Object.assign(unitMarks(r, c), done, { [r + ',' + c]: hit ? 'danger' : 'active' });
          if (hit) {
            // Point at the earlier copy of the digit in the unit that clashed.
            for (let i = 0; i < 9; i++) {
              const [pr, pc] = hit === 'row' ? [r, i] : hit === 'col' ? [i, c]
                : [3 * Math.floor(b / 3) + Math.floor(i / 3), 3 * (b % 3) + (i % 3)];
              if ((pr !== r || pc !== c) && board[pr][pc] === d) marks[pr + ',' + pc] = 'danger';
            }
            const unit = hit === 'row' ? `rows[${r}]` : hit === 'col' ? `cols[${c}]` : `boxes[${b}]`;
            show(`(${r}, ${c}) = ${d}: ${d} is already in \`${unit}\`. Duplicate found.`, view(r, c, marks, hit), [10, 11]);
            show(`Return false as soon as one set already holds the digit. The rest of the board is never read.`, view(r, c, marks, hit), 12);
            return false;
          }
          show(`(${r}, ${c}) = ${d}: not in \`rows[${r}]\`, \`cols[${c}]\` or \`boxes[${b}]\`. Add it to all three.`, view(r, c, marks, null), [11, 13, 14, 15]);
          rows[r].add(d);
          cols[c].add(d);
          boxes[b].add(d);
          done[r + ',' + c] = 'ok';
        }
      }
      show('Every digit passed its three checks: the board is valid.', view(null, null, done), 16);
      return true;
    },
  });
})(document.currentScript.parentElement);
