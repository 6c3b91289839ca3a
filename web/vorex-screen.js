// The page's screen: what the program shows (the text screen, 720x400 RGBA, or the card's frame,
// RGB565 words of any mode), drawn into one 4:3 box on the page.
//
//   webgl  where the browser has a GPU: the picture goes up as a texture (RGB565 as
//          UNSIGNED_SHORT_5_6_5, as the card holds it, with no conversion) and the GPU draws it
//          into the box with the window's shaders (window.VorexShaders, vorex-shaders.js, made by
//          the build from the window's GLSL source): the sharp picture, or the monitor's look
//          (setCrt), whose numbers for a picture size in a box the program gives (setLookSource).
//   2d     otherwise: a 2D canvas at the picture's own size, its pixels written by putImageData
//          (RGB565 turned to RGBA through a table), the browser scaling it to the box. A WebGL
//          that runs on the processor (SwiftShader, as in a browser without a GPU) costs about
//          six times as much processor time for the same show, so it is taken only when asked
//          for (forceKind 'webgl'). It has no monitor's look.
// screen.crtWhy says why the monitor's look cannot be drawn, '' when it can: 'asked' (the 2D canvas
// was asked for), 'missing' (no WebGL), 'processor' (WebGL only on the processor, not asked for),
// 'shaders' (the look's shaders do not compile here).
//
// The box is the page's to place (setBox, in CSS pixels, and the device pixel ratio); a picture
// whose shape is not 4:3 (square pixels) is drawn at its shape, centred in the box.
// window.VorexScreen.create(canvas, options) -> screen; options.forceKind 'webgl' (a WebGL even on
// the processor) or '2d'.
(function () {
  'use strict';

  // The shaders' source is compiled in parts (VERTEX, BLOCKS, SHARP, GLOW, CRT; its opening
  // comment says what each draws) behind a prelude: GLSL ES 1.00, as WebGL 1 speaks it.
  function withPrelude(part) {
    return '#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n' +
           'precision mediump float;\n#endif\n#define ' + part + '\n#line 1\n' + window.VorexShaders;
  }
  const Uniforms = ['u_picture', 'u_source', 'u_box', 'u_whole', 'u_glow', 'u_lines', 'u_sharpness', 'u_fade',
                    'u_beam', 'u_mask', 'u_glowShare'];

  // The last picture, copied out of the program's memory (which moves when it grows) into arrays
  // kept from one picture to the next: what a restored context draws again and what held() gives.
  function holder() {
    const kept = { rgb565: new Uint16Array(0), rgba: new Uint8Array(0) };
    return function hold(picture) {
      const key = picture.rgb565 ? 'rgb565' : 'rgba';
      if (kept[key].length !== picture.data.length) kept[key] = new picture.data.constructor(picture.data.length);
      kept[key].set(picture.data);
      return { data: kept[key], width: picture.width, height: picture.height, rgb565: picture.rgb565,
               shapeWidth: picture.shapeWidth, shapeHeight: picture.shapeHeight };
    };
  }

  // ---- WebGL ----

  function compile(gl, type, part) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, withPrelude(part));
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost()) {
      const log = gl.getShaderInfoLog(shader);
      gl.deleteShader(shader);
      throw new Error(`the screen's ${part} shader does not compile: ${log}`);
    }
    return shader;
  }

  // The program of one fragment part, with the location of each uniform it has (null otherwise).
  function createProgram(gl, part) {
    const program = gl.createProgram();
    const vertex = compile(gl, gl.VERTEX_SHADER, 'VERTEX');
    const fragment = compile(gl, gl.FRAGMENT_SHADER, part);
    gl.attachShader(program, vertex);
    gl.attachShader(program, fragment);
    gl.bindAttribLocation(program, 0, 'a_position');
    gl.linkProgram(program);
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost())
      throw new Error(`the screen's ${part} shader does not link: ${gl.getProgramInfoLog(program)}`);
    const uniforms = {};
    for (const name of Uniforms) uniforms[name] = gl.getUniformLocation(program, name);
    return { program, uniforms };
  }

  // True when the context's renderer is one that draws on the processor.
  function drawnByProcessor(gl) {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const renderer = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    return /swiftshader|llvmpipe|softpipe|software|basic render/i.test(renderer);
  }

  // The WebGL screen, or null with `tried.context` set when a context was made but is unusable and
  // `tried.why` saying why there is none: 'missing' (no WebGL), 'processor' (only one drawn by
  // the processor) or 'shaders' (they do not compile). `anyGl`: also a WebGL drawn by the processor.
  function webglScreen(canvas, tried, anyGl) {
    const attributes = { alpha: false, antialias: false, depth: false, stencil: false,
                         preserveDrawingBuffer: false, premultipliedAlpha: false,
                         failIfMajorPerformanceCaveat: !anyGl };
    const gl = canvas.getContext('webgl', attributes) || canvas.getContext('experimental-webgl', attributes);
    if (!gl) {
      // Refused for drawing on the processor, or not there at all: a spare canvas tells which.
      const probe = anyGl ? null : document.createElement('canvas').getContext('webgl');
      tried.why = probe ? 'processor' : 'missing';
      if (probe && probe.getExtension('WEBGL_lose_context')) probe.getExtension('WEBGL_lose_context').loseContext();
      return null;
    }
    tried.context = true;
    // Browsers do not all honour failIfMajorPerformanceCaveat: the renderer's name tells.
    if (!anyGl && drawnByProcessor(gl)) {
      const lose = gl.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      tried.why = 'processor';
      return null;
    }
    let programs = null;        // blocks, sharp (the sharp picture), glow, crt (the look; null when they fail)
    let crtWhy = '';            // 'shaders' when the look's do not compile, '' when it can be drawn
    let texture = null, texture565 = false, textureWidth = 0, textureHeight = 0;
    let textureFilter = 0;      // nearest for whole multiples and the look, bilinear for the sharp picture
    let glowTexture = null, glowFramebuffer = null, glowWidth = 0, glowHeight = 0;
    let crtOn = false;
    let lookOf = null;          // (sourceWidth, sourceHeight, outputWidth, outputHeight) -> the look's 7 numbers
    let look = { key: '', values: null };
    const hold = holder();
    let last = null;   // the last picture: {data, width, height, rgb565, shapeWidth, shapeHeight}
    let box = { width: 1, height: 1 };  // the drawing buffer in device pixels

    function setUp() {
      programs = { blocks: createProgram(gl, 'BLOCKS'), sharp: createProgram(gl, 'SHARP'), glow: null, crt: null };
      try {
        programs.glow = createProgram(gl, 'GLOW');
        programs.crt = createProgram(gl, 'CRT');
        crtWhy = '';
      } catch (error) {
        console.log(String(error.message || error));
        crtWhy = 'shaders';
      }
      const corners = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, corners);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      textureFilter = 0;
      filter(gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      // RGB565 rows are 2 bytes a pixel: any width keeps them 2-aligned, not always 4-aligned.
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 2);
      gl.disable(gl.DITHER);
      textureWidth = textureHeight = 0;
      glowTexture = glowFramebuffer = null;
      glowWidth = glowHeight = 0;
    }

    // The picture's texture (bound) filtered nearest or bilinear.
    function filter(kind) {
      if (textureFilter === kind) return;
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, kind);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, kind);
      textureFilter = kind;
    }

    function upload(picture) {
      const format = picture.rgb565 ? gl.RGB : gl.RGBA;
      const type = picture.rgb565 ? gl.UNSIGNED_SHORT_5_6_5 : gl.UNSIGNED_BYTE;
      gl.bindTexture(gl.TEXTURE_2D, texture);
      // The same size and kind as before: the texture's storage is kept, only its texels change.
      if (picture.width === textureWidth && picture.height === textureHeight && picture.rgb565 === texture565) {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, picture.width, picture.height, format, type, picture.data);
      } else {
        gl.texImage2D(gl.TEXTURE_2D, 0, format, picture.width, picture.height, 0, format, type, picture.data);
        textureWidth = picture.width;
        textureHeight = picture.height;
        texture565 = picture.rgb565;
      }
    }

    // The look's numbers for the picture in `area`, asked of the program once per size; null
    // while the program cannot answer yet (the sharp picture is drawn meanwhile).
    function lookFor(area) {
      if (!lookOf) return null;
      const key = `${textureWidth}x${textureHeight} in ${area.width}x${area.height}`;
      if (look.key !== key) look = { key, values: Array.from(lookOf(textureWidth, textureHeight, area.width, area.height)) };
      return look.values;
    }

    // The uniforms every part has, for the program now in use.
    function useProgram(which, x, y, width, height) {
      gl.useProgram(which.program);
      gl.uniform1i(which.uniforms.u_picture, 0);
      gl.uniform2f(which.uniforms.u_source, textureWidth, textureHeight);
      gl.uniform4f(which.uniforms.u_box, x, y, width, height);
    }

    // The monitor's look into `area` (its bottom edge `bottom` rows above the canvas's): the glow
    // first, into a texture of the picture's size, then the look over the box.
    function drawLook(area, bottom, values) {
      if (glowWidth !== textureWidth || glowHeight !== textureHeight) {
        if (glowTexture) gl.deleteTexture(glowTexture);
        if (glowFramebuffer) gl.deleteFramebuffer(glowFramebuffer);
        glowTexture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, glowTexture);
        for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, gl.LINEAR], [gl.TEXTURE_MAG_FILTER, gl.LINEAR],
                                     [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
          gl.texParameteri(gl.TEXTURE_2D, name, value);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, textureWidth, textureHeight, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
        glowFramebuffer = gl.createFramebuffer();
        gl.bindFramebuffer(gl.FRAMEBUFFER, glowFramebuffer);
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, glowTexture, 0);
        glowWidth = textureWidth;
        glowHeight = textureHeight;
        gl.bindTexture(gl.TEXTURE_2D, texture);
      }
      filter(gl.NEAREST);
      gl.bindFramebuffer(gl.FRAMEBUFFER, glowFramebuffer);
      gl.viewport(0, 0, textureWidth, textureHeight);
      useProgram(programs.glow, 0, 0, textureWidth, textureHeight);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(area.x, bottom, area.width, area.height);
      const u = programs.crt.uniforms;
      useProgram(programs.crt, area.x, bottom, area.width, area.height);
      gl.activeTexture(gl.TEXTURE1);
      gl.bindTexture(gl.TEXTURE_2D, glowTexture);
      gl.uniform1i(u.u_glow, 1);
      const [lines, sharpness, fade, beamDark, beamGrowth, mask, glowShare] = values;
      gl.uniform1f(u.u_lines, lines);
      gl.uniform1f(u.u_sharpness, sharpness);
      gl.uniform1f(u.u_fade, fade);
      gl.uniform2f(u.u_beam, beamDark, beamGrowth);
      gl.uniform1f(u.u_mask, mask);
      gl.uniform1f(u.u_glowShare, glowShare);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      // Unbound again, so that the next glow is not drawn into a texture a unit still holds.
      gl.bindTexture(gl.TEXTURE_2D, null);
      gl.activeTexture(gl.TEXTURE0);
    }

    function draw() {
      if (gl.isContextLost()) return;
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.viewport(0, 0, box.width, box.height);
      gl.clearColor(0, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      if (!last || !textureWidth) return;
      const area = fitted(last.shapeWidth, last.shapeHeight, box.width, box.height);
      const bottom = box.height - area.y - area.height;  // GL counts rows from the bottom
      gl.bindTexture(gl.TEXTURE_2D, texture);
      const values = crtOn ? lookFor(area) : null;
      if (values) {
        drawLook(area, bottom, values);
        return;
      }
      gl.viewport(area.x, bottom, area.width, area.height);
      if (area.width % textureWidth === 0 && area.height % textureHeight === 0) {
        filter(gl.NEAREST);
        useProgram(programs.blocks, area.x, bottom, area.width, area.height);
      } else {
        // Scaled up by the whole multiple that fits first: sharp blocks, smoothed only at their edges.
        filter(gl.LINEAR);
        useProgram(programs.sharp, area.x, bottom, area.width, area.height);
        gl.uniform2f(programs.sharp.uniforms.u_whole, Math.max(1, Math.floor(area.width / textureWidth)),
                     Math.max(1, Math.floor(area.height / textureHeight)));
      }
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }

    canvas.addEventListener('webglcontextlost', function (event) { event.preventDefault(); });
    canvas.addEventListener('webglcontextrestored', function () {
      setUp();
      if (last) upload(last);
      draw();
    });

    try {
      setUp();
    } catch (error) {
      console.log(String(error.message || error));
      tried.why = 'shaders';
      return null;
    }

    return {
      kind: 'webgl',
      get crtWhy() { return crtWhy; },
      show(picture) {
        last = hold(picture);
        if (gl.isContextLost()) return;
        upload(picture);
        draw();
      },
      setBox(width, height, ratio) {
        box = { width: Math.max(1, Math.round(width * ratio)), height: Math.max(1, Math.round(height * ratio)) };
        canvas.width = box.width;
        canvas.height = box.height;
        canvas.style.left = canvas.style.top = '0';
        canvas.style.width = width + 'px';
        canvas.style.height = height + 'px';
        draw();
      },
      held() { return last; },
      // The monitor's look on or off; true when it is on now. Until the program gives its numbers
      // (setLookSource) the look asked for is drawn as the sharp picture.
      setCrt(on) {
        crtOn = Boolean(on) && !crtWhy;
        draw();
        return crtOn;
      },
      setLookSource(source) {
        lookOf = source;
        look = { key: '', values: null };
        draw();
      },
      // The box as drawn now: RGBA rows from the top.
      snapshot() {
        draw();
        const pixels = new Uint8Array(box.width * box.height * 4);
        gl.readPixels(0, 0, box.width, box.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        const rows = new Uint8Array(pixels.length), stride = box.width * 4;
        for (let y = 0; y < box.height; y++)
          rows.set(pixels.subarray((box.height - 1 - y) * stride, (box.height - y) * stride), y * stride);
        return { width: box.width, height: box.height, data: rows };
      },
    };
  }

  // ---- the 2D canvas ----

  // RGB565 to the canvas's RGBA bytes read as one little-endian word: 0xAABBGGRR.
  let Rgb565ToRgba = null;
  function rgb565Table() {
    if (Rgb565ToRgba) return Rgb565ToRgba;
    Rgb565ToRgba = new Uint32Array(65536);
    for (let v = 0; v < 65536; v++) {
      const r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      Rgb565ToRgba[v] = 0xFF000000 | ((b << 3 | b >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (r << 3 | r >> 2);
    }
    return Rgb565ToRgba;
  }

  function canvasScreen(canvas) {
    // Desynchronized: a picture goes out without waiting for the page's next frame to be composed,
    // which saves the browser a commit of the canvas at every picture (about a tenth of the page's
    // processor time in headless Chromium). This path runs where no GPU draws, without overlays
    // that could tear.
    const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
    if (!context) return null;
    const hold = holder();
    let image = null;
    let last = null;
    let box = { width: 1, height: 1 };

    function place() {
      if (!last) return;
      const area = fitted(last.shapeWidth, last.shapeHeight, box.width, box.height);
      canvas.style.left = area.x + 'px';
      canvas.style.top = area.y + 'px';
      canvas.style.width = area.width + 'px';
      canvas.style.height = area.height + 'px';
    }

    return {
      kind: '2d',
      show(picture) {
        const reshaped = !last || last.shapeWidth !== picture.shapeWidth || last.shapeHeight !== picture.shapeHeight;
        last = hold(picture);
        picture = last;
        if (canvas.width !== picture.width || canvas.height !== picture.height || !image) {
          canvas.width = picture.width;
          canvas.height = picture.height;
          image = context.createImageData(picture.width, picture.height);
        }
        if (picture.rgb565) {
          const table = rgb565Table();
          const words = new Uint32Array(image.data.buffer);
          const source = picture.data;
          for (let i = 0; i < words.length; i++) words[i] = table[source[i]];
        } else {
          image.data.set(picture.data);
        }
        context.putImageData(image, 0, 0);
        if (reshaped) place();
      },
      setBox(width, height) {
        box = { width, height };
        place();
      },
      crtWhy: '',
      setCrt() { return false; },
      setLookSource() {},
      held() { return last; },
      snapshot() {
        return { width: canvas.width, height: canvas.height,
                 data: context.getImageData(0, 0, canvas.width, canvas.height).data };
      },
    };
  }

  // The largest rectangle of the shape's proportions in a box, centred, on whole pixels.
  function fitted(shapeWidth, shapeHeight, width, height) {
    const scale = Math.min(width / shapeWidth, height / shapeHeight);
    const w = Math.min(width, Math.round(shapeWidth * scale)), h = Math.min(height, Math.round(shapeHeight * scale));
    return { x: Math.floor((width - w) / 2), y: Math.floor((height - h) / 2), width: w, height: h };
  }

  window.VorexScreen = {
    create(canvas, options) {
      const kind = options && options.forceKind;
      const tried = { context: false, why: '' };
      let screen = null;
      if (kind !== '2d') screen = webglScreen(canvas, tried, kind === 'webgl');
      if (!screen) {
        // A canvas that has a WebGL context cannot give a 2D one: start from a fresh element.
        if (tried.context) {
          const fresh = canvas.cloneNode(false);
          canvas.replaceWith(fresh);
          canvas = fresh;
        }
        screen = canvasScreen(canvas);
        screen.crtWhy = kind === '2d' ? 'asked' : tried.why;
      }
      screen.canvas = canvas;
      return screen;
    },
  };
})();
