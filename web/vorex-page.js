// The page around the program: feature checks, the data files, the screen's box and its size, the
// audio context and the queue of scheduled buffers, the start screen's wait, full screen, and
// the offer to play again. The program reaches it through library_vorex.js.
//
// index.html?virtual runs the show on virtual time (as --capture none does) with a frame log;
// index.html?args=/400S passes the show's options; index.html?screen=2d draws without WebGL.
(function () {
  'use strict';
  const DataFiles = ['vxpart1.xm', 'vxpart2.xm', 'vorex.flb'];
  const MixRate = 48000;
  const params = new URLSearchParams(location.search);
  const virtualTime = params.has('virtual');
  const canvas = document.getElementById('screen');
  const messages = document.getElementById('messages');
  const againButton = document.getElementById('again');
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
    animationFrames: 0,
    underruns: 0,
    // The picture on the screen: its show time, its size, and how many were shown.
    shown: { ms: 0, pictures: 0, width: 0, height: 0 },
    screenKind: '',     // how the screen draws: 'webgl' or '2d'
  };
  window.vorexPage = page;

  // ---- the browser's frame clock: the program's retrace ----
  function onAnimationFrame() {
    page.animationFrames++;
    requestAnimationFrame(onAnimationFrame);
  }
  requestAnimationFrame(onAnimationFrame);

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

  page.waitForStart = function (runs) {
    return new Promise(function (resolve) {
      function go(event) {
        if (event && event.type === 'keydown' && (event.key === 'Escape' || event.key === 'F11' ||
            ['Shift', 'Control', 'Alt', 'Meta'].includes(event.key))) return;
        box.removeEventListener('click', go);
        againButton.removeEventListener('click', go);
        window.removeEventListener('keydown', go);
        againButton.hidden = true;
        messages.textContent = '';
        page.state = 'running';
        // Virtual time plays no sound: no gesture is needed.
        (virtualTime ? Promise.resolve() : unlockAudio()).then(function () { resolve(argumentLine()); });
      }
      if (virtualTime && runs === 0) {
        go(null);
        return;
      }
      page.state = runs === 0 ? 'waiting' : 'ended';
      againButton.hidden = runs === 0;
      box.addEventListener('click', go);
      againButton.addEventListener('click', go);
      window.addEventListener('keydown', go);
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

  // ---- loading: the data files, then the program ----
  function note(line) {
    messages.textContent += line + '\n';
  }
  Promise.all(DataFiles.map(function (name) {
    return fetch(name).then(function (response) {
      return response.ok ? response.arrayBuffer() : null;
    }).catch(function () { return null; });
  })).then(function (contents) {
    window.Module = {
      vorexPage: page,
      print: function (line) { console.log(line); },
      // The program's stderr: a failure's second line, statistics.
      printErr: function (line) { console.log(line); note(line); },
      // A file that did not load is not there: the program reports it as it does on the desktop.
      preRun: [function () {
        contents.forEach(function (bytes, i) {
          if (bytes) FS.writeFile('/' + DataFiles[i], new Uint8Array(bytes));
        });
      }],
      onAbort: function (what) {
        page.state = 'failed';
        note('the program stopped: ' + what);
      },
    };
    const script = document.createElement('script');
    script.src = 'vorex.js';
    script.onerror = function () { note('vorex.js did not load'); page.state = 'failed'; };
    document.body.appendChild(script);
  });
})();
