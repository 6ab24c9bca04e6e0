// Converts one document at a time, away from the page: the WebAssembly
// program reads the dropped file in place (WORKERFS reads it through
// FileReaderSync a piece at a time), and the outputs are gathered into
// Blobs, which the browser may keep outside this worker's memory.
importScripts('dcafft.js');

let program = null;
let onOutput = () => {};
let onProgress = () => {};
let current = 0;  // the id of the document being converted, for its progress

async function Program() {
  if (!program) {
    program = await createDcafft({
      onOutput: (bytes) => onOutput(bytes),
      onProgress: (done, total) => onProgress(done, total),
    });
    program.FS.mkdir('/in');
    ReadAhead(program.WORKERFS);
    program.api = {
      codePages: program.cwrap('viewer_code_pages', 'string', []),
      identify: program.cwrap('viewer_identify', 'string', ['string']),
      info: program.cwrap('viewer_info', 'string', ['string', 'string']),
      convert: program.cwrap('viewer_convert', 'string', ['string', 'string', 'string', 'string']),
    };
  }
  return program;
}

// WORKERFS reads each request through its own FileReaderSync call, which
// costs far more than the copy when the module asks for a few kibibytes at
// a time: the file is read a few mebibytes ahead instead.
function ReadAhead(fs) {
  const kAhead = 4 << 20;
  let held = { blob: null, at: 0, bytes: new Uint8Array(0) };
  fs.stream_ops.read = (stream, buffer, offset, length, position) => {
    const blob = stream.node.contents;
    if (position >= blob.size) return 0;
    const end = held.at + held.bytes.length;
    if (held.blob !== blob || position < held.at || position >= end ||
        (position + length > end && end < blob.size)) {
      const to = Math.min(blob.size, position + Math.max(length, kAhead));
      held = { blob, at: position, bytes: new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(position, to))) };
    }
    const from = position - held.at;
    const count = Math.min(length, held.bytes.length - from);
    buffer.set(held.bytes.subarray(from, from + count), offset);
    return count;
  };
}

// Output pieces are copied out of the program's memory at once, and folded
// into one Blob every few mebibytes, so that no large array is held.
function Collector(type) {
  let blob = new Blob([], { type });
  let parts = [];
  let held = 0;
  return {
    add(bytes) {
      parts.push(bytes.slice());
      held += bytes.length;
      if (held >= 8 << 20) this.fold();
    },
    fold() {
      blob = new Blob([blob, ...parts], { type });
      parts = [];
      held = 0;
    },
    blob() {
      this.fold();
      return blob;
    },
  };
}

// The three passes over the input, as shares of the progress bar.
const kStages = { html: [0, 0.5], info: [0.5, 0.6], text: [0.6, 1] };

function Pass(p, path, format, codePage, title) {
  const into = Collector(format === 'html' ? 'text/html' : 'text/plain');
  const [from, to] = kStages[format];
  let last = 0;
  onOutput = (bytes) => into.add(bytes);
  onProgress = (done, total) => {
    const now = performance.now();
    if (now - last < 100 || total <= 0) return;
    last = now;
    postMessage({ type: 'progress', id: current, value: from + (to - from) * Math.min(1, done / total) });
  };
  const answer = JSON.parse(p.api.convert(path, format, codePage, title));
  onOutput = () => {};
  onProgress = () => {};
  return { answer, blob: into.blob() };
}

async function Open({ file, codePage, force, id }) {
  current = id;
  const p = await Program();
  try { p.FS.unmount('/in'); } catch { /* nothing mounted yet */ }
  p.FS.mount(p.WORKERFS, { files: [file] }, '/in');
  const path = `/in/${file.name}`;
  const identity = JSON.parse(p.api.identify(path));
  if (!identity.ok) return postMessage({ type: 'failed', id, reason: identity.reason });
  if (identity.verdict !== 'final-form-text' && !force)
    return postMessage({ type: 'refused', id, identity, size: file.size });
  postMessage({ type: 'progress', id, value: 0 });
  const html = Pass(p, path, 'html', codePage, file.name);
  if (!html.answer.ok) return postMessage({ type: 'failed', id, reason: html.answer.reason });
  postMessage({ type: 'progress', id, value: kStages.info[0] });
  const info = JSON.parse(p.api.info(path, file.name));
  // The file system here dates a file by when it was mounted; the browser
  // knows the dropped file's own date, to the millisecond.
  if (info.ok) info.info.mtime = new Date(file.lastModified).toISOString().replace(/Z$/, '000000Z');
  // The text in the page the HTML was read in, declared or chosen.
  const text = Pass(p, path, 'text', html.answer.codePage, file.name);
  if (!text.answer.ok) return postMessage({ type: 'failed', id, reason: text.answer.reason });
  p.FS.unmount('/in');
  postMessage({
    type: 'done', id, identity,
    html: html.blob, pageStarts: html.answer.pageStarts, codePage: html.answer.codePage,
    text: text.blob, info: info.ok ? info.info : null,
    memoryBytes: p.HEAP8 ? p.HEAP8.length : null,
  });
}

onmessage = async ({ data }) => {
  try {
    if (data.type === 'codePages') {
      const p = await Program();
      postMessage({ type: 'codePages', pages: JSON.parse(p.api.codePages()) });
    } else if (data.type === 'open') {
      await Open(data);
    }
  } catch (error) {
    postMessage({ type: 'failed', id: data.id, reason: String(error && error.message || error) });
  }
};
