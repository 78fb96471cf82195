// A memory cgroup of its own for a test's or a benchmark's processes, under the one this
// process is in: cgroup v2 (memory.max) or v1's memory controller (memory.limit_in_bytes). Needs root.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

function ownGroup() {
  const lines = fs.readFileSync('/proc/self/cgroup', 'utf8').trim().split('\n').map((l) => l.split(':'));
  const v1 = lines.find(([, ctl]) => ctl.split(',').includes('memory'));
  if (v1 && fs.existsSync('/sys/fs/cgroup/memory')) return { v2: false, dir: path.join('/sys/fs/cgroup/memory', v1[2]) };
  const v2 = lines.find(([id]) => id === '0');
  return { v2: true, dir: path.join('/sys/fs/cgroup', v2[2]) };
}

function memoryGroup(name, bytes) {
  const { v2, dir: parent } = ownGroup();
  const dir = path.join(parent, `${name}-${process.pid}`);
  fs.mkdirSync(dir);
  const write = (file, value) => fs.writeFileSync(path.join(dir, file), String(value));
  if (v2) {
    write('memory.max', bytes);
    write('memory.swap.max', 0);
  } else {
    // What its processes hold already counts in it, where the kernel still moves charges.
    try { write('memory.move_charge_at_immigrate', 3); } catch (e) { /* not on this kernel */ }
    write('memory.limit_in_bytes', bytes);
  }
  return {
    add: (pid) => write('cgroup.procs', pid),
    usage: () => Number(fs.readFileSync(path.join(dir, v2 ? 'memory.current' : 'memory.usage_in_bytes'), 'utf8')),
    peak: () => Number(fs.readFileSync(path.join(dir, v2 ? 'memory.peak' : 'memory.max_usage_in_bytes'), 'utf8')),
    // Its processes go back to the parent first; ending ones may hold it a moment.
    remove: async () => {
      for (let tries = 0; ; tries++) {
        for (const pid of fs.readFileSync(path.join(dir, 'cgroup.procs'), 'utf8').split('\n').filter(Boolean)) {
          try { fs.writeFileSync(path.join(parent, 'cgroup.procs'), pid); } catch (e) { /* ended */ }
        }
        try {
          return fs.rmdirSync(dir);
        } catch (e) {
          if (e.code !== 'EBUSY' || tries > 50) throw e;
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    },
  };
}

module.exports = { memoryGroup };
