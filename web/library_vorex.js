// The functions the program calls on the page (emscripten --js-library). They hand over to the
// page's object, Module.vorexPage (vorex-page.js), which owns the screen, the audio and the start.
mergeInto(LibraryManager.library, {
  vorex_screen_show_rgb565: function (words, width, height, shapeWidth, shapeHeight, ms) {
    Module.vorexPage.show(HEAPU16.subarray(words >> 1, (words >> 1) + width * height), width, height, true,
                          shapeWidth, shapeHeight, ms);
  },
  vorex_screen_show_rgba: function (bytes, width, height, shapeWidth, shapeHeight, ms) {
    Module.vorexPage.show(HEAPU8.subarray(bytes, bytes + width * height * 4), width, height, false,
                          shapeWidth, shapeHeight, ms);
  },
  vorex_animation_frames: function () {
    return Module.vorexPage.animationFrames;
  },
  vorex_audio_open: function () {
    return Module.vorexPage.audioOpen() ? 1 : 0;
  },
  vorex_audio_close: function () {
    Module.vorexPage.audioClose();
  },
  vorex_audio_queued: function () {
    return Module.vorexPage.audioQueued();
  },
  vorex_audio_schedule: function (frames, count) {
    Module.vorexPage.audioSchedule(HEAPF32.subarray(frames >> 2, (frames >> 2) + 2 * count), count);
  },
  vorex_audio_underruns: function () {
    return Module.vorexPage.underruns;
  },
  vorex_wait_for_start: function (runs) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.vorexPage.waitForStart(runs).then(function (line) {
        wakeUp(allocateUTF8(line));
      });
    });
  },
  vorex_show_ended: function (status) {
    Module.vorexPage.ended(status);
  },
});
