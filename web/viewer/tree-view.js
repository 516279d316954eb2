// The recording's tree as an ARIA tree: groups, series, sweeps, traces. Arrow keys move, → opens, ← closes,
// Enter or a click selects; onSelect gets the item's path {group, series, sweep, trace} (the levels it has).

function item(label, path, children) {
  const li = document.createElement('li');
  li.setAttribute('role', 'treeitem');
  li.setAttribute('aria-selected', 'false');
  li.tabIndex = -1;
  li.dataset.path = JSON.stringify(path);
  const row = document.createElement('span');
  row.className = 'row';
  row.textContent = label;
  li.append(row);
  if (children) {
    li.setAttribute('aria-expanded', 'false');
    const group = document.createElement('ul');
    group.setAttribute('role', 'group');
    li.append(group);
    li.fillChildren = () => {
      if (group.childElementCount === 0) group.append(...children());
    };
  }
  return li;
}

function traceItems(sweep, path) {
  return sweep.traces.map((trace) => item(`${trace.label || `Trace ${trace.index + 1}`} (${trace.yUnit || '?'})`,
    { ...path, trace: trace.index }));
}

function sweepItems(series, path) {
  return series.sweeps.map((sweep) => item(`Sweep ${sweep.index + 1}${sweep.label ? ` ${sweep.label}` : ''}`,
    { ...path, sweep: sweep.index }, () => traceItems(sweep, { ...path, sweep: sweep.index })));
}

function seriesItems(group, path) {
  return group.series.map((series) => item(`${series.label || `Series ${series.index + 1}`} (${series.sweepCount})`,
    { ...path, series: series.index }, () => sweepItems(series, { ...path, series: series.index })));
}

export class TreeView {
  constructor(root, onSelect) {
    this.root = root;
    this.onSelect = onSelect;
    root.addEventListener('click', (event) => {
      const li = event.target.closest('[role="treeitem"]');
      if (!li) return;
      const selected = li.getAttribute('aria-selected') === 'true';
      if (event.target.closest('.row') && li.hasAttribute('aria-expanded') && selected) this.toggle(li);
      this.select(li);
    });
    root.addEventListener('keydown', (event) => this.key(event));
  }

  show(tree) {
    this.root.replaceChildren(...tree.groups.map((group) => item(group.label || `Group ${group.index + 1}`,
      { group: group.index }, () => seriesItems(group, { group: group.index }))));
    const first = this.root.querySelector('[role="treeitem"]');
    if (first) {
      first.tabIndex = 0;
      this.expand(first, true);
    }
  }

  expand(li, open) {
    if (!li.hasAttribute('aria-expanded')) return;
    if (open) li.fillChildren();
    li.setAttribute('aria-expanded', String(open));
  }

  toggle(li) {
    this.expand(li, li.getAttribute('aria-expanded') !== 'true');
  }

  // The item of a path, opening its ancestors.
  find(path) {
    const keys = ['group', 'series', 'sweep', 'trace'].filter((key) => key in path);
    let li = null;
    let scope = this.root;
    for (let depth = 0; depth < keys.length; depth += 1) {
      const index = path[keys[depth]];
      li = scope.children[index];
      if (!li) return null;
      if (depth < keys.length - 1) {
        this.expand(li, true);
        scope = li.querySelector(':scope > [role="group"]');
      }
    }
    return li;
  }

  select(li, { notify = true } = {}) {
    for (const other of this.root.querySelectorAll('[aria-selected="true"]')) {
      other.setAttribute('aria-selected', 'false');
    }
    for (const other of this.root.querySelectorAll('[tabindex="0"]')) other.tabIndex = -1;
    li.setAttribute('aria-selected', 'true');
    li.tabIndex = 0;
    li.focus({ preventScroll: false });
    if (notify) this.onSelect(JSON.parse(li.dataset.path));
  }

  visible() {
    return [...this.root.querySelectorAll('[role="treeitem"]')].filter((li) => li.offsetParent !== null);
  }

  key(event) {
    const li = event.target.closest('[role="treeitem"]');
    if (!li) return;
    const items = this.visible();
    const at = items.indexOf(li);
    const move = (target) => {
      if (!target) return;
      li.tabIndex = -1;
      target.tabIndex = 0;
      target.focus();
    };
    switch (event.key) {
      case 'ArrowDown': move(items[at + 1]); break;
      case 'ArrowUp': move(items[at - 1]); break;
      case 'ArrowRight':
        if (li.getAttribute('aria-expanded') === 'false') this.expand(li, true);
        else move(items[at + 1]);
        break;
      case 'ArrowLeft':
        if (li.getAttribute('aria-expanded') === 'true') this.expand(li, false);
        else move(li.parentElement.closest('[role="treeitem"]'));
        break;
      case 'Home': move(items[0]); break;
      case 'End': move(items[items.length - 1]); break;
      case 'Enter':
      case ' ': this.select(li); break;
      default: return;
    }
    event.preventDefault();
  }
}
