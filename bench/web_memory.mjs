// The viewer with a large document: how long the worker takes from the
// pick to the pages shown, and the peak memory of the browser's renderer
// processes (the page and its worker) and of the WebAssembly program.
// A measurement, not a test.
//
//   node bench/web_memory.mjs SITE DOCUMENT...     (bench/run_web does it all)
import fs from 'node:fs';
import { launch, openViewer, pickFile, serve, settled } from '../tests/browser/site.mjs';

// The resident memory of the renderer processes of this browser (pid's
// descendants), in KiB.
function RendererKiB(browserPid) {
  const parents = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      parents.set(pid, /^PPid:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'))[1]);
    } catch { /* gone meanwhile */ }
  }
  const ours = (pid) => {
    for (let p = pid; p && p !== '1' && p !== '0'; p = parents.get(p)) if (p === String(browserPid)) return true;
    return false;
  };
  let total = 0;
  for (const pid of parents.keys()) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (!ours(pid) || !command.includes('--type=renderer')) continue;
      const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'));
      if (rss) total += Number(rss[1]);
    } catch { /* gone meanwhile */ }
  }
  return total;
}

const [site, ...documents] = process.argv.slice(2);
const { server, url } = await serve(site);
const chromium = await launch();
try {
  console.log('| document | MiB | seconds to the pages | renderer peak MiB (before) | WebAssembly memory MiB |');
  console.log('|---|---:|---:|---:|---:|');
  for (const doc of documents) {
    const page = await openViewer(chromium.browser, url);
    const before = RendererKiB(chromium.browser.process().pid);
    let peak = before;
    const sampler = setInterval(() => { peak = Math.max(peak, RendererKiB(chromium.browser.process().pid)); }, 50);
    const start = performance.now();
    await pickFile(page, doc);
    const state = await settled(page, 600000);
    const seconds = (performance.now() - start) / 1000;
    clearInterval(sampler);
    peak = Math.max(peak, RendererKiB(chromium.browser.process().pid));
    const wasm = await page.evaluate(() => window.lastConversion && window.lastConversion.memoryBytes);
    const mib = fs.statSync(doc).size / (1 << 20);
    console.log(`| ${doc.split('/').pop()} (${state}) | ${mib.toFixed(0)} | ${seconds.toFixed(1)} | ` +
      `${(peak / 1024).toFixed(0)} (${(before / 1024).toFixed(0)}) | ${wasm ? (wasm / (1 << 20)).toFixed(0) : '-'} |`);
    await page.close();
  }
} finally {
  await chromium.close();
  server.close();
}
