// The monitor's look on the GPU: the formula of crt.h (read it there), in GLSL that GLSL 1.20,
// GLSL ES 1.00 and WebGL 1 all take. The program that compiles it puts a prelude in front:
// the #version line, a default float precision where the language has one, and one of
//   VERTEX  the vertex shader: a_position (clip space) covers the box;
//   GLOW    the glow of the picture, drawn into a texture of the picture's size;
//   CRT     the look, drawn into the box;
//   BLOCKS  the picture without the look in a box a whole multiple of its size: every pixel a
//           sharp block (the picture filtered nearest);
//   SHARP   the same in a box of any other size: the picture scaled up by the whole multiple
//           that fits, then bilinear to the box (the picture filtered linearly).
// Pixel rows count from the picture's top: the picture is uploaded top row first, so texture row
// j (t = (j + 0.5) / height) is picture row j, and the glow texture keeps that order. Output
// positions come from gl_FragCoord and u_box, the box's left and bottom edge and its size in
// device pixels (GL counts rows from the bottom).

varying vec2 v_place;          // the place in the box, 0..1 from its top left corner

#ifdef VERTEX
attribute vec2 a_position;
void main() {
    v_place = vec2(a_position.x * 0.5 + 0.5, 0.5 - a_position.y * 0.5);
    gl_Position = vec4(a_position, 0.0, 1.0);
}
#else

uniform sampler2D u_picture;   // the picture, nearest (SHARP: bilinear)
uniform vec2 u_source;         // its width and height in pixels
uniform vec4 u_box;

vec3 toLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

vec3 toSrgb(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

// Picture pixel (column, row), the edges repeated.
vec3 pixel(float column, float row) {
    vec2 at = clamp(vec2(column, row), vec2(0.0), u_source - 1.0);
    return texture2D(u_picture, (at + 0.5) / u_source).rgb;
}

// The output pixel's centre, from the box's top left corner.
vec2 boxPosition() {
    return vec2(gl_FragCoord.x - u_box.x, u_box.y + u_box.w - gl_FragCoord.y);
}

#ifdef GLOW
float binomial(float k) {
    float a = abs(k);
    return a < 0.5 ? 6.0 : (a < 1.5 ? 4.0 : 1.0);
}

void main() {
    vec2 at = floor(gl_FragCoord.xy);
    vec3 sum = vec3(0.0);
    for (float dy = -2.0; dy <= 2.0; dy += 1.0)
        for (float dx = -2.0; dx <= 2.0; dx += 1.0)
            sum += binomial(dx) * binomial(dy) * toLinear(pixel(at.x + dx, at.y + dy));
    gl_FragColor = vec4(sqrt(min(sum / 256.0, vec3(1.0))), 1.0);
}
#endif

#ifdef CRT
uniform sampler2D u_glow;      // the glow, square-root encoded, bilinear
uniform float u_lines;
uniform float u_sharpness;
uniform float u_fade;
uniform vec2 u_beam;           // the beam's half-width for black, and its growth to full intensity
uniform float u_mask;
uniform float u_glowShare;

float ease(float t) {
    return t * t * (3.0 - 2.0 * t);
}

// Line `line` of the beam at the output column's place: picture pixels `left` and left + 1 mixed
// by `weight`, in linear light.
vec3 lineColour(float line, float left, float weight) {
    float row = floor(clamp(line, 0.0, u_lines - 1.0) * u_source.y / u_lines);
    return mix(toLinear(pixel(left, row)), toLinear(pixel(left + 1.0, row)), weight);
}

// A line's light at `distance` line spacings for colour c: the bell (1 - d²/w²)², scaled by
// 15 / (16 w), times c.
vec3 beamLight(float distance, vec3 c) {
    vec3 inverseWidth = 1.0 / (u_beam.x + u_beam.y * c);
    vec3 t = max(1.0 - distance * distance * inverseWidth * inverseWidth, 0.0);
    return c * t * t * inverseWidth * 0.9375;
}

void main() {
    vec2 p = boxPosition();
    float along = p.x * u_source.x / u_box.z - 0.5;
    float left = floor(along);
    float weight = ease(clamp((along - left - 0.5) * u_sharpness + 0.5, 0.0, 1.0));
    float across = p.y * u_lines / u_box.w - 0.5;
    float line = floor(across);
    float f = across - line;
    vec3 above = lineColour(line, left, weight);
    vec3 below = lineColour(line + 1.0, left, weight);
    vec3 scan = beamLight(f, above) + beamLight(1.0 - f, below);
    vec3 soft = mix(above, below, ease(f));
    vec3 beam = mix(soft, scan, u_fade);
    float stripe = mod(floor(p.x), 3.0);
    vec3 own = vec3(equal(vec3(stripe), vec3(0.0, 1.0, 2.0)));
    vec3 mask = 1.0 + u_fade * u_mask * (3.0 * own - 1.0);
    vec3 glow = texture2D(u_glow, p / u_box.zw).rgb;
    vec3 light = (1.0 - u_glowShare) * beam * mask + u_glowShare * glow * glow;
    gl_FragColor = vec4(toSrgb(clamp(light, 0.0, 1.0)), 1.0);
}
#endif

#ifdef BLOCKS
// A plain texture fetch at a place the GL interpolates: the cheapest drawing there is.
void main() {
    gl_FragColor = texture2D(u_picture, v_place);
}
#endif

#ifdef SHARP
uniform vec2 u_whole;          // the whole multiple the picture is first scaled by, per axis

// Only across a pixel edge, within half a block of it, do two pixels mix: one bilinear fetch at a
// place moved towards the nearer pixel centre.
void main() {
    vec2 at = v_place * u_source;
    vec2 edge = floor(at + 0.5);
    vec2 weight = clamp((at - edge) * u_whole + 0.5, 0.0, 1.0);
    gl_FragColor = vec4(texture2D(u_picture, (edge - 0.5 + weight) / u_source).rgb, 1.0);
}
#endif

#endif
