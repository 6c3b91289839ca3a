// The page's screen: what the program shows (the text screen, 720x400 RGBA, or the card's frame,
// RGB565 words of any mode), drawn into one 4:3 box on the page.
//
//   webgl  the default: the picture goes up as a texture (RGB565 as UNSIGNED_SHORT_5_6_5, as the
//          card holds it, with no conversion) and the GPU scales it to the box through one
//          fragment shader. The shader is a plain source string: setFragmentShader swaps it (a
//          monitor's look) with the same inputs, which are listed at SharpShader.
//   2d     where WebGL is missing: a 2D canvas at the picture's own size, its pixels written by
//          putImageData (RGB565 turned to RGBA through a table), the browser scaling it to the box.
//
// The box is the page's to place (setBox, in CSS pixels, and the device pixel ratio); a picture
// whose shape is not 4:3 (square pixels) is drawn at its shape, centred in the box.
// window.VorexScreen.create(canvas, options) -> screen; options.forceKind 'webgl' or '2d'.
(function () {
  'use strict';

  const VertexShader = `
attribute vec2 corner;
varying vec2 uv;
void main() {
  uv = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);
  gl_Position = vec4(corner, 0.0, 1.0);
}`;

  // Sharp bilinear: each texel is repeated by the largest whole factor that fits, and only the
  // seams between texels are blended, so a picture scaled by a factor that is not whole shows
  // neither uneven pixels nor blur. The inputs every fragment shader gets:
  //   picture      the texture, LINEAR filtered, clamped at the edges
  //   pictureSize  its size in texels (320x200, 720x400, ...)
  //   outputSize   the size of the drawn area in device pixels
  //   uv           0,0 the top-left of the picture, 1,1 the bottom-right
  const SharpShader = `
precision mediump float;
uniform sampler2D picture;
uniform vec2 pictureSize;
uniform vec2 outputSize;
varying vec2 uv;
void main() {
  vec2 scale = max(floor(outputSize / pictureSize), 1.0);
  vec2 texel = uv * pictureSize;
  vec2 fromCentre = fract(texel) - 0.5;
  vec2 plateau = 0.5 - 0.5 / scale;
  vec2 blend = (fromCentre - clamp(fromCentre, -plateau, plateau)) * scale + 0.5;
  gl_FragColor = vec4(texture2D(picture, (floor(texel) + blend) / pictureSize).rgb, 1.0);
}`;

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

  function compile(gl, type, source) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost()) {
      const log = gl.getShaderInfoLog(shader);
      gl.deleteShader(shader);
      throw new Error('the screen shader does not compile: ' + log);
    }
    return shader;
  }

  function createProgram(gl, fragmentSource) {
    const program = gl.createProgram();
    gl.attachShader(program, compile(gl, gl.VERTEX_SHADER, VertexShader));
    gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, fragmentSource));
    gl.bindAttribLocation(program, 0, 'corner');
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost())
      throw new Error('the screen shader does not link: ' + gl.getProgramInfoLog(program));
    return {
      program,
      picture: gl.getUniformLocation(program, 'picture'),
      pictureSize: gl.getUniformLocation(program, 'pictureSize'),
      outputSize: gl.getUniformLocation(program, 'outputSize'),
    };
  }

  // The WebGL screen, or null (with `tried.context` set when a context was made but is unusable).
  function webglScreen(canvas, tried) {
    const attributes = { alpha: false, antialias: false, depth: false, stencil: false,
                         preserveDrawingBuffer: false, premultipliedAlpha: false,
                         failIfMajorPerformanceCaveat: false };
    const gl = canvas.getContext('webgl', attributes) || canvas.getContext('experimental-webgl', attributes);
    if (!gl) return null;
    tried.context = true;
    let fragmentSource = SharpShader;
    let shader = null, texture = null, texture565 = false;
    let textureWidth = 0, textureHeight = 0;
    const hold = holder();
    let last = null;   // the last picture: {data, width, height, rgb565, shapeWidth, shapeHeight}
    let box = { width: 1, height: 1 };  // the drawing buffer in device pixels

    function setUp() {
      shader = createProgram(gl, fragmentSource);
      const corners = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, corners);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      // RGB565 rows are 2 bytes a pixel: any width keeps them 2-aligned, not always 4-aligned.
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 2);
      gl.useProgram(shader.program);
      gl.uniform1i(shader.picture, 0);
      textureWidth = textureHeight = 0;
    }

    function upload(picture) {
      const format = picture.rgb565 ? gl.RGB : gl.RGBA;
      const type = picture.rgb565 ? gl.UNSIGNED_SHORT_5_6_5 : gl.UNSIGNED_BYTE;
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

    function draw() {
      if (gl.isContextLost()) return;
      gl.viewport(0, 0, box.width, box.height);
      gl.clearColor(0, 0, 0, 1);
      gl.clear(gl.COLOR_BUFFER_BIT);
      if (!last || !textureWidth) return;
      const area = fitted(last.shapeWidth, last.shapeHeight, box.width, box.height);
      // GL counts rows from the bottom.
      gl.viewport(area.x, box.height - area.y - area.height, area.width, area.height);
      gl.uniform2f(shader.pictureSize, textureWidth, textureHeight);
      gl.uniform2f(shader.outputSize, area.width, area.height);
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
      return null;
    }

    return {
      kind: 'webgl',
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
      // Another fragment shader with SharpShader's inputs (null: SharpShader again). False, and
      // the shader before kept, when it does not compile.
      setFragmentShader(source) {
        let next;
        try {
          next = createProgram(gl, source || SharpShader);
        } catch (error) {
          console.log(String(error.message || error));
          return false;
        }
        gl.deleteProgram(shader.program);
        shader = next;
        fragmentSource = source || SharpShader;
        gl.useProgram(shader.program);
        gl.uniform1i(shader.picture, 0);
        draw();
        return true;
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
    const context = canvas.getContext('2d', { alpha: false });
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
      setFragmentShader() { return false; },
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
    SharpShader,
    create(canvas, options) {
      const kind = options && options.forceKind;
      const tried = { context: false };
      let screen = null;
      if (kind !== '2d') screen = webglScreen(canvas, tried);
      if (!screen) {
        // A canvas that has a WebGL context cannot give a 2D one: start from a fresh element.
        if (tried.context) {
          const fresh = canvas.cloneNode(false);
          canvas.replaceWith(fresh);
          canvas = fresh;
        }
        screen = canvasScreen(canvas);
      }
      screen.canvas = canvas;
      return screen;
    },
  };
})();
