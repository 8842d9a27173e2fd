"use strict";
// One copy of the page's rate: a worker with its own instance of the
// one-thread module (kestrix-copy.js, or kestrix-copy-simd.js as the page
// took the SIMD build), its own mesh and frame memory (web/page_copy.cpp).
// The page sends it the mesh as a Blob, which the worker reads where it lies
// rather than copying it into a file of its own, then asks it for drawings.
// For a drawing, the page and its copies share a board of four words:
const readyWord = 0;   // the copies at the start line
const startWord = 1;   // 0 wait, 1 draw, 2 the start is called off
const timedWord = 2;   // the copies done with their timed frames, or failed
const copiesWord = 3;  // the copies of the drawing
let board = null;
let copy = null;

// What the module calls at the start line and after its timed frames.
self.kestrixCopyBoard = {
  awaitStart() {
    Atomics.add(board, readyWord, 1);
    postMessage({ready: true});
    Atomics.wait(board, startWord, 0);
    return Atomics.load(board, startWord);
  },
  ready: () => Atomics.load(board, readyWord),
  timedDone: () => Atomics.add(board, timedWord, 1),
  othersTimed: () => Atomics.load(board, timedWord) < board[copiesWord] && Atomics.load(board, startWord) === 1,
  done: () => Atomics.load(board, timedWord),
};

onmessage = async ({data}) => {
  if (data.load) {
    if (!copy) {
      importScripts(data.load.script);
      copy = await KestrixCopy();
    }
    const folder = "/mesh";
    copy.FS.mkdirTree(folder);
    copy.FS.mount(copy.FS.filesystems.WORKERFS, {blobs: [{name: data.load.name, data: data.load.blob}]}, folder);
    const loaded = copy.ccall("copyLoad", "number", ["string"], [folder + "/" + data.load.name]) === 0;
    copy.FS.unmount(folder);
    postMessage({loaded, failure: loaded ? "" : copy.ccall("copyFailure", "string", [], []),
                 bytes: copy.HEAP8.length});
  } else if (data.measure) {
    board = new Int32Array(data.measure.board);
    const figures = copy.ccall("copyMeasure", "string", ["number", "number"], [data.measure.mode,
                                                                                 data.measure.seconds]);
    postMessage({figures: JSON.parse(figures)});
  }
};
