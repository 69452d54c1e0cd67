// The game's page: fetches the map the page names (the body's data-map, as
// the server's /play/SLUG gives it, or ?map=URL, the demo map by default)
// and plays it when the body says data-play (as /play/SLUG does, online
// with the game that data-slug names), or has the
// program draw it, ?w by ?h pixels (the window's size by default,
// drawn again when the window changes size). A body's data-wasm says where
// the program's WebAssembly is. Once drawn, the body says so in data-drawn
// (and when, in data-drawn-ms),
// or, when the map cannot be had, a line over it says why; with ?keep=1 it
// also holds the picture as a PNG data URL in
// data-picture (for the tests, which read it back from the page).
'use strict';
var Module = {
  locateFile: function (name) {
    return /\.wasm$/.test(name) && document.body.dataset.wasm ? document.body.dataset.wasm : name;
  },
  onRuntimeInitialized: function () {
    var params = new URLSearchParams(window.location.search);
    var url = document.body.dataset.map || params.get('map') || 'demo.json';
    var fixed = parseInt(params.get('w'), 10) && parseInt(params.get('h'), 10);
    var draw = function (text) {
      var width = fixed ? parseInt(params.get('w'), 10) : window.innerWidth;
      var height = fixed ? parseInt(params.get('h'), 10) : window.innerHeight;
      return Module.ccall('tamberly_draw', 'number', ['string', 'number', 'number'], [text, width, height]);
    };
    var canvas = document.getElementById('view');
    canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });  // the right button turns the camera
    // Said over the canvas, as plain text.
    var say = function (text) {
      var note = document.createElement('p');
      note.id = 'note';
      note.textContent = text;
      document.body.appendChild(note);
      document.body.setAttribute('data-drawn', 'failed');
    };
    fetch(url).then(function (r) {
      if (r.status === 404) throw new Error('This game is not on the server any more.');
      if (!r.ok) throw new Error('The server is offline right now');
      return r.text();
    }, function () {
      throw new Error('The server is offline right now');
    }).then(function (text) {
      if (document.body.dataset.play) {
        var stopped = Module.ccall('tamberly_play', 'number', ['string'], [text]);
        document.body.setAttribute('data-playing', stopped ? 'failed' : 'yes');
        // A published game's page plays it online (online.js).
        if (!stopped && document.body.dataset.slug && window.TamberlyOnline) TamberlyOnline.begin(document.body.dataset.slug);
        return;
      }
      var failed = draw(text);
      if (!failed && params.get('keep') === '1')
        document.body.setAttribute('data-picture', document.getElementById('view').toDataURL('image/png'));
      document.body.setAttribute('data-drawn', failed ? 'failed' : 'yes');
      // Since the page began to load: how long the first picture took.
      document.body.setAttribute('data-drawn-ms', String(Math.round(performance.now())));
      if (!fixed) window.addEventListener('resize', function () { draw(text); });
    }).catch(function (error) { say(error.message); });
  }
};
