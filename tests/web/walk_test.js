// Plays the demo map in the page, holds W for two seconds and then W and
// Space together for one, as a player's keyboard would (the page's own key
// events), and writes where the character stood before and after into the
// body for the test to read.
'use strict';
var Module = {
  onRuntimeInitialized: function () {
    var where = function () { return Module.ccall('tamberly_position', 'string', [], []); };
    var key = function (type, code) { window.dispatchEvent(new KeyboardEvent(type, { code: code, key: code, bubbles: true })); };
    fetch('demo.json').then(function (r) { return r.text(); }).then(function (text) {
      if (Module.ccall('tamberly_play', 'number', ['string'], [text])) {
        document.body.setAttribute('data-walked', 'failed');
        return;
      }
      // Never shown, the page gets hardly a refresh: frames by the clock.
      Module.ccall('tamberly_frames_every', null, ['number'], [16]);
      setTimeout(function () {
        document.body.setAttribute('data-start', where());
        key('keydown', 'KeyW');
        setTimeout(function () {
          key('keydown', 'Space');
          setTimeout(function () {
            document.body.setAttribute('data-jumping', where());
            key('keyup', 'Space');
            key('keyup', 'KeyW');
            setTimeout(function () {
              document.body.setAttribute('data-end', where());
              document.body.setAttribute('data-walked', 'yes');
            }, 1000);
          }, 300);
        }, 2000);
      }, 500);
    });
  }
};
