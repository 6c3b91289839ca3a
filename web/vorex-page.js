// The page around the program: feature checks, the start screen, loading (the program and the
// data files with a progress bar, the wasm compiled as it streams in), the screen's box and its
// size, the audio context and the queue of scheduled buffers, full screen, the offer to play
// again, and the service worker that keeps the page for visits without the network. The program
// reaches it through library_vorex.js.
//
// The start screen is the build's picture (start.png: the title frame and the credits on the text
// screen) drawn on the screen, over a start button as large as the box, and the same words for
// screen readers. A click or a key before the program has loaded starts the show once it has.
//
// index.html?virtual runs the show on virtual time (as --capture none does) with a frame log;
// index.html?args=/400S passes the show's options; index.html?screen=2d draws without WebGL,
// index.html?screen=webgl with WebGL even where no GPU draws it.
(function () {
  'use strict';
  const DataFiles = ['vxpart1.xm', 'vxpart2.xm', 'vorex.flb'];
  const MixRate = 48000;
  // What the build wrote into the page: the version and the size of each file the page loads.
  const build = JSON.parse(document.getElementById('build').textContent);
  const params = new URLSearchParams(location.search);
  const virtualTime = params.has('virtual');
  const canvas = document.getElementById('screen');
  const messages = document.getElementById('messages');
  const againButton = document.getElementById('again');
  const playButton = document.getElementById('play');
  const fullButton = document.getElementById('fullscreen');

  function missing(sentence) {
    const box = document.getElementById('missing');
    box.textContent = sentence;
    box.style.display = 'flex';
    document.getElementById('stage').style.display = 'none';
    document.getElementById('bar').style.display = 'none';
  }
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    missing('This page plays Vorex with WebAssembly, which this browser does not have.');
    return;
  }
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  if (!AudioContextClass) {
    missing('This page plays Vorex with Web Audio, which this browser does not have.');
    return;
  }

  const page = {
    state: 'loading',   // loading, waiting, running, ended, failed
    runs: [],           // {status, frameLog} of each finished run
    underruns: 0,
    // The picture on the screen: its show time, its size, and how many were shown.
    shown: { ms: 0, pictures: 0, width: 0, height: 0 },
    screenKind: '',     // how the screen draws: 'webgl' or '2d'
    // Bytes of the program and the data files fetched so far, of `total`; `streamed` when the wasm
    // was compiled as it came in.
    loading: { loaded: 0, total: 0, done: false, streamed: false },
    worker: 'none',     // the service worker: none, registered, ready (the page is kept), failed
  };
  window.vorexPage = page;

  // ---- the display's frame clock: the program's retrace ----
  // The display's refreshes are counted on a grid of its period and phase, which two consecutive
  // browser frames (requestAnimationFrame) show about once a second: the program sees a retrace
  // when the count moves on and presents its picture just after a refresh, as on the card, so that
  // each picture waits the same number of refreshes. Asking the browser for a frame before every
  // picture instead keeps it making frames at the display's rate, a fifth of the page's
  // processor time in headless Chromium. A frame that came late only lengthens the gap between
  // two frames: the shortest of the last few gaps is the period.
  const frameClock = { period: 1000 / 60, phase: 0, gaps: [], sampledAt: -Infinity, sampling: false };
  function sampleFrames() {
    frameClock.sampling = true;
    requestAnimationFrame(function (first) {
      requestAnimationFrame(function (second) {
        const gap = second - first;
        // A gap outside 4-50 ms (250 to 20 refreshes a second) is no refresh period.
        if (gap >= 4 && gap <= 50) {
          frameClock.gaps = frameClock.gaps.slice(-4).concat(gap);
          frameClock.period = Math.min.apply(null, frameClock.gaps);
        }
        frameClock.phase = second;
        frameClock.sampling = false;
      });
    });
  }
  page.refreshes = function () {
    const now = performance.now();
    // A hidden page gives no frames: the grid then runs on as it was.
    if (!frameClock.sampling && now - frameClock.sampledAt >= 1000) {
      frameClock.sampledAt = now;
      sampleFrames();
    }
    return Math.floor((now - frameClock.phase) / frameClock.period);
  };

  // ---- the screen: the text screen and the pictures in one 4:3 box, as large as the window allows ----
  const screen = VorexScreen.create(canvas, { forceKind: params.get('screen') });
  page.screenKind = screen.kind;
  const box = document.getElementById('box');
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    // Whole device pixels, 4:3.
    const width = Math.max(4, Math.floor(Math.min(window.innerWidth * ratio, window.innerHeight * ratio * 4 / 3) / 4) * 4);
    const height = width * 3 / 4;
    box.style.width = (width / ratio) + 'px';
    box.style.height = (height / ratio) + 'px';
    box.style.maxWidth = 'none';
    box.style.setProperty('--row', (height / ratio / 25) + 'px');
    screen.setBox(width / ratio, height / ratio, ratio);
  }
  window.addEventListener('resize', layout);
  layout();

  // The program's screen: `data` RGB565 words (rgb565) or RGBA bytes, `width` x `height`, shown in
  // the shape `shapeWidth` x `shapeHeight` as the screen stood `ms` milliseconds into the show.
  page.show = function (data, width, height, rgb565, shapeWidth, shapeHeight, ms) {
    page.shown.ms = ms;
    page.shown.pictures++;
    page.shown.width = width;
    page.shown.height = height;
    screen.show({ data, width, height, rgb565, shapeWidth, shapeHeight });
  };
  // For the tests: the last picture the program showed, as RGBA, and the box as drawn.
  page.grab = function () {
    const held = screen.held();
    if (!held) return null;
    const rgba = new Uint8Array(held.width * held.height * 4);
    for (let i = 0; i < held.width * held.height; i++) {
      if (held.rgb565) {
        const v = held.data[i], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        rgba[4 * i] = r << 3 | r >> 2;
        rgba[4 * i + 1] = g << 2 | g >> 4;
        rgba[4 * i + 2] = b << 3 | b >> 2;
      } else {
        rgba.set(held.data.subarray(4 * i, 4 * i + 3), 4 * i);
      }
      rgba[4 * i + 3] = 255;
    }
    return { width: held.width, height: held.height, ms: page.shown.ms, data: rgba };
  };
  page.snapshot = function () { return screen.snapshot(); };

  // ---- the start screen: its picture drawn as the text screen is, until the program draws ----
  const still = document.getElementById('still');
  function showStill() {
    if (page.shown.pictures > 0 || !still.naturalWidth) return;
    const reader = document.createElement('canvas');
    reader.width = still.naturalWidth;
    reader.height = still.naturalHeight;
    const context = reader.getContext('2d');
    context.drawImage(still, 0, 0);
    const data = new Uint8Array(context.getImageData(0, 0, reader.width, reader.height).data.buffer);
    // A text screen of the time, at 4:3.
    screen.show({ data, width: reader.width, height: reader.height, rgb565: false,
                  shapeWidth: reader.width, shapeHeight: reader.width * 3 / 4 });
    still.style.visibility = 'hidden';
  }
  if (still.complete) showStill();
  else still.addEventListener('load', showStill);

  // ---- audio: buffers scheduled one after the other on the audio clock ----
  let audio = null;
  let nextTime = 0;      // audio-clock time where the next buffer starts
  let sources = [];

  // Browsers start audio only from a gesture: the start click or key calls this.
  function unlockAudio() {
    if (!audio) {
      try {
        audio = new AudioContextClass({ sampleRate: MixRate, latencyHint: 'interactive' });
      } catch (error) {
        audio = null;
        return Promise.resolve();
      }
    }
    if (audio.state === 'running') return Promise.resolve();
    // A machine without an output may never start it: the show then runs without sound.
    return Promise.race([audio.resume().catch(function () {}),
                         new Promise(function (resolve) { setTimeout(resolve, 1000); })]);
  }

  // The audio-clock time heard now: the output's latency behind the context's time.
  function heardTime() {
    return audio.currentTime - (audio.baseLatency || 0) - (audio.outputLatency || 0);
  }

  page.audioOpen = function () {
    if (!audio || audio.state !== 'running' || audio.sampleRate !== MixRate) return false;
    nextTime = 0;
    page.underruns = 0;
    return true;
  };
  page.audioClose = function () {
    for (const source of sources) {
      try { source.stop(); } catch (error) { /* it had ended */ }
    }
    sources = [];
    nextTime = 0;
  };
  page.audioQueued = function () {
    return audio && nextTime > 0 ? Math.max(0, nextTime - heardTime()) : 0;
  };
  page.audioSchedule = function (frames, count) {
    const buffer = audio.createBuffer(2, count, MixRate);
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    for (let i = 0; i < count; i++) {
      left[i] = frames[2 * i];
      right[i] = frames[2 * i + 1];
    }
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    const earliest = audio.currentTime + 0.005;
    if (nextTime < earliest) {
      if (nextTime > 0) page.underruns++;  // the queue ran dry: a gap
      nextTime = earliest;
    }
    source.start(nextTime);
    nextTime += count / MixRate;
    sources.push(source);
    source.onended = function () {
      const at = sources.indexOf(source);
      if (at >= 0) sources.splice(at, 1);
    };
  };

  // ---- starting a run ----
  function argumentLine() {
    const words = [];
    if (virtualTime) words.push('--capture', 'none', '--frame-log', '/frames.csv');
    if (params.get('args')) words.push(params.get('args'));
    return words.join(' ');
  }

  // A click or a key asks for the show; the program takes it when it waits for the start.
  let startWanted = false;
  let startProgram = null;  // while the program waits: hands it this run's argument line

  function begin() {
    const resolve = startProgram;
    startProgram = null;
    startWanted = false;
    againButton.hidden = true;
    messages.textContent = '';
    document.body.classList.add('started');
    page.state = 'running';
    // Virtual time plays no sound: no gesture is needed.
    (virtualTime ? Promise.resolve() : unlockAudio()).then(function () { resolve(argumentLine()); });
  }

  function askToStart(event) {
    if (event.type === 'keydown' && (event.key === 'Escape' || event.key === 'F11' || event.key === 'Tab' ||
        ['Shift', 'Control', 'Alt', 'Meta'].includes(event.key))) return;
    if (page.state === 'running' || page.state === 'failed' || startWanted) return;
    if (event.type === 'keydown') event.preventDefault();
    startWanted = true;
    // In the gesture itself: browsers start sound only there.
    if (!virtualTime) unlockAudio();
    if (startProgram) begin();
    else showProgress();
  }
  playButton.addEventListener('click', askToStart);
  box.addEventListener('click', askToStart);
  againButton.addEventListener('click', askToStart);
  window.addEventListener('keydown', askToStart);

  page.waitForStart = function (runs) {
    return new Promise(function (resolve) {
      startProgram = resolve;
      if ((virtualTime && runs === 0) || startWanted) {
        begin();
        return;
      }
      page.state = runs === 0 ? 'waiting' : 'ended';
      againButton.hidden = runs === 0;
    });
  };

  page.ended = function (status) {
    const run = { status: status, frameLog: null };
    if (virtualTime) {
      try {
        run.frameLog = FS.readFile('/frames.csv', { encoding: 'utf8' });
      } catch (error) { /* the run ended before the log was made */ }
    }
    page.runs.push(run);
  };

  // ---- full screen: the button and F11 ----
  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
    else document.documentElement.requestFullscreen().catch(function () {});
  }
  fullButton.addEventListener('click', toggleFullScreen);
  window.addEventListener('keydown', function (event) {
    if (event.key !== 'F11') return;
    event.preventDefault();
    toggleFullScreen();
  });

  // ---- loading: the program and the data files, with progress ----
  function note(line) {
    messages.textContent += line + '\n';
  }

  const loadingBox = document.getElementById('loading');
  const barFill = document.getElementById('bar-fill');
  const barText = document.getElementById('bar-text');
  const received = {};  // bytes of each file so far
  for (const name of Object.keys(build.files)) {
    received[name] = 0;
    page.loading.total += build.files[name];
  }
  function megabytes(bytes) {
    return (bytes / 1048576).toFixed(1);
  }
  function showProgress() {
    let loaded = 0;
    for (const name of Object.keys(received)) loaded += Math.min(received[name], build.files[name] || 0);
    page.loading.loaded = loaded;
    const share = page.loading.total ? Math.floor(100 * loaded / page.loading.total) : 100;
    barFill.style.width = share + '%';
    loadingBox.setAttribute('aria-valuenow', String(share));
    barText.textContent = `${megabytes(loaded)} of ${megabytes(page.loading.total)} MB` +
                          (startWanted ? ', then the show' : '');
  }
  showProgress();

  // A file's response whose body counts its bytes into the progress as they arrive. A file that
  // is not there counts as finished: the program says what is missing.
  const finished = new Set();
  let missingFile = false;
  function finish(name, ok = true) {
    finished.add(name);
    if (!ok) missingFile = true;
    if (Object.keys(build.files).every(function (file) { return finished.has(file); })) loaded();
  }
  function counted(name, response) {
    if (!response.ok || !response.body) {
      finish(name, response.ok);
      return response;
    }
    const reader = response.body.getReader();
    const body = new ReadableStream({
      pull(controller) {
        return reader.read().then(function (part) {
          if (part.done) {
            controller.close();
            finish(name);
            return;
          }
          received[name] += part.value.byteLength;
          showProgress();
          controller.enqueue(part.value);
        });
      },
      cancel(why) { return reader.cancel(why); },
    });
    return new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  }
  function fetchCounted(name) {
    return fetch(name).then(function (response) { return counted(name, response); },
                            function (error) {
                              finish(name, false);
                              throw error;
                            });
  }

  // The data files: one that does not load is not there, and the program reports it as it does
  // on the desktop.
  const dataLoaded = Promise.all(DataFiles.map(function (name) {
    return fetchCounted(name).then(function (response) {
      return response.ok ? response.arrayBuffer() : null;
    }).catch(function () { return null; });
  }));

  // The wasm, compiled while it streams in where the server says what it is (application/wasm);
  // otherwise, or when streaming fails, from its bytes.
  const wasmResponse = fetchCounted('vorex.wasm');
  function instantiateWasm(imports, receiveInstance) {
    function fromBytes(response) {
      return response.arrayBuffer().then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
    }
    wasmResponse.then(function (response) {
      if (!response.ok) throw new Error('vorex.wasm did not load (' + response.status + ')');
      const streams = typeof WebAssembly.instantiateStreaming === 'function' &&
        (response.headers.get('Content-Type') || '').split(';')[0].trim() === 'application/wasm';
      if (!streams) return fromBytes(response);
      return WebAssembly.instantiateStreaming(response, imports).then(function (result) {
        page.loading.streamed = true;
        return result;
      }, function (error) {
        console.log('vorex.wasm: compiling it as it streamed failed (' + error + '); fetching it again');
        received['vorex.wasm'] = 0;
        return fetchCounted('vorex.wasm').then(fromBytes);
      });
    }).then(function (result) {
      receiveInstance(result.instance, result.module);
    }).catch(function (error) {
      page.state = 'failed';
      note(String(error.message || error));
    });
    return {};
  }

  // Once everything has loaded: the bar goes, and the service worker keeps the page's files.
  function loaded() {
    if (page.loading.done) return;
    page.loading.done = true;
    showProgress();
    document.body.classList.add('loaded');
    // A page with a file missing is not one to keep.
    if (!missingFile) keepPage();
  }

  function keepPage() {
    if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('service-worker.js').then(function () {
      page.worker = 'registered';
      return navigator.serviceWorker.ready;
    }).then(function () {
      page.worker = 'ready';
    }).catch(function (error) {
      page.worker = 'failed';
      console.log('the page cannot be kept for visits without the network: ' + error);
    });
  }

  window.Module = {
    vorexPage: page,
    print: function (line) { console.log(line); },
    // The program's stderr: a failure's second line, statistics.
    printErr: function (line) { console.log(line); note(line); },
    instantiateWasm: instantiateWasm,
    // The program starts once the data files are in its file system.
    preRun: [function () {
      addRunDependency('vorex-data');
      dataLoaded.then(function (contents) {
        contents.forEach(function (bytes, i) {
          if (bytes) FS.writeFile('/' + DataFiles[i], new Uint8Array(bytes));
        });
        removeRunDependency('vorex-data');
      });
    }],
    onAbort: function (what) {
      page.state = 'failed';
      note('the program stopped: ' + what);
    },
  };

  // The program's script, fetched with the rest so that it counts, then run; it starts on the
  // wasm at once and waits for the data files before its main.
  fetchCounted('vorex.js').then(function (response) {
    if (!response.ok) throw new Error('vorex.js did not load (' + response.status + ')');
    return response.text();
  }).then(function (code) {
    const script = document.createElement('script');
    script.textContent = code;
    document.body.appendChild(script);
  }).catch(function (error) {
    page.state = 'failed';
    note(String(error.message || error));
  });
})();
