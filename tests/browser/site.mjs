// What the browser tests and the viewer's memory benchmark share: the site served
// from a folder on 127.0.0.1 by a small server of their own, and Debian's
// Chromium launched headless through puppeteer-core.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Serves the files of dir, and nothing above it; resolves to the server and
// its base URL.  Each request is counted, so a test can see what was asked.
export function serve(dir) {
  const root = path.resolve(dir);
  const requests = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push(`${request.method} ${url.pathname}`);
    const file = path.join(root, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (request.method !== 'GET' || !file.startsWith(root + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ server, requests, url: `http://127.0.0.1:${server.address().port}/` })));
}

export async function launch(viewport = { width: 1100, height: 1000 }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dcafft-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    ignoreDefaultArgs: true,
    args: [
      '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`, '--hide-scrollbars', '--force-device-scale-factor=1',
      ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
      'about:blank',
    ],
    defaultViewport: viewport,
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the viewer and waits until its code pages are listed.  With
// troubles, every request of the page that fails from the first on (no
// answer, or a status of 400 or more) and every error it logs to the console
// is added to it.
export async function openViewer(browser, url, troubles = null) {
  const page = await browser.newPage();
  if (troubles) {
    page.on('requestfailed', (r) => troubles.push(`${r.url()}: ${r.failure()?.errorText}`));
    page.on('response', (r) => { if (r.status() >= 400) troubles.push(`${r.url()}: status ${r.status()}`); });
    page.on('console', (m) => { if (m.type() === 'error') troubles.push(`console: ${m.text()}`); });
  }
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  return page;
}

// Waits for the document opened last to be shown, refused or failed.
export async function settled(page, timeout = 120000) {
  await page.waitForFunction(() => ['shown', 'refused', 'failed'].includes(document.body.dataset.state),
    { timeout, polling: 50 });
  return page.evaluate(() => document.body.dataset.state);
}

// Drops a file of these bytes on the page, as a person drags one from a
// file manager: a drop event carrying it.
export async function dropFile(page, name, bytes) {
  await page.evaluate((n, b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], n));
    document.body.dataset.state = 'dropping';
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, Buffer.from(bytes).toString('base64'));
}

// Picks a file through the page's file input.
export async function pickFile(page, file) {
  await page.evaluate(() => { document.body.dataset.state = 'picking'; });
  const input = await page.$('#pick');
  await input.uploadFile(file);
}
