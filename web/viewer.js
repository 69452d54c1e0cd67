// The viewer page: fetches the map named in the page's address (?map=URL,
// the demo map by default) and has the viewer draw it, ?w by ?h pixels (the
// window's size by default). Once drawn, the body says so in data-drawn, and
// with ?keep=1 it also holds the picture as a PNG data URL in data-picture
// (for the tests, which read it back from the page).
'use strict';
var Module = {
  onRuntimeInitialized: function () {
    var params = new URLSearchParams(window.location.search);
    var url = params.get('map') || 'demo.json';
    var width = parseInt(params.get('w'), 10) || window.innerWidth;
    var height = parseInt(params.get('h'), 10) || window.innerHeight;
    fetch(url).then(function (r) { return r.text(); }).then(function (text) {
      var failed = Module.ccall('tamberly_draw', 'number', ['string', 'number', 'number'], [text, width, height]);
      if (!failed && params.get('keep') === '1')
        document.body.setAttribute('data-picture', document.getElementById('view').toDataURL('image/png'));
      document.body.setAttribute('data-drawn', failed ? 'failed' : 'yes');
    });
  }
};
