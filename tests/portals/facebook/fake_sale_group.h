/*
 * Builds a self-contained HTML page from string fragments. Page encodes the markup of the later
 * steps into the script's table T, and the script decodes an entry and writes it into the box or
 * review element when a click calls for it. Fragments and script are tied together by element ids
 * and classes, and on() silently skips an id it does not find, so a renamed id leaves a dead
 * control. form() has to run after the form's markup is inserted, because it binds to the elements
 * present at that moment. List picks collect in chosen, while typed values are read from the
 * inputs at publishing.
 */
#pragma once
// The page of a buy-and-sell group on the stand-in Facebook: an opener ("Vendi qualcosa" or
// "Cosa vendi?") shows the "Crea nuovo annuncio" choice, which opens the item or the vehicle
// sale form. Photos go to /upload, the filled form to /publish (with the group's path).
// Texts the poster waits for live base64-encoded in the script, so that the page source holds
// them only once they are shown.
#include <QByteArray>

#include <string>

namespace fake_sale_group {

// Encodes the UTF-8 bytes, so "<div>" becomes "PGRpdj4=". The base64 alphabet has no quote or
// backslash, which lets Page put the result between single quotes in the script without escaping.
// In the browser atob gives one character per byte, and the script's utf8() joins the bytes of
// letters such as "è" again.
inline std::string Base64(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

// The data-kind values do three jobs: they are the keys of T that html(kind) looks up, the
// script's current kind, and the "kind" field sent to /publish. Changing one here means changing
// the matching key in Page.
inline std::string Choice() {
  // The click handlers sit on the inner "kind" spans, so a click has to land on the text's span;
  // the divs around it do nothing.
  return "<div role=\"dialog\"><h2><span class=\"t\">Crea nuovo annuncio</span></h2>"
         "<div><div><span><span class=\"kind\" data-kind=\"item\">Articolo in vendita</span></span></div></div>"
         "<div><div><span><span class=\"kind\" data-kind=\"vehicle\">Veicolo in vendita</span></span></div></div>"
         "</div>";
}

// Shared by both forms. Its click is passed on to the hidden photos input, which Page keeps
// outside the box, so that input and its change handler survive when the box's content is
// replaced.
inline std::string PhotoButton() {
  // The fixed place and size give the span a real area to click: it ends at 20 + 40 = 60 pixels
  // from the top, clear of the form that starts at 90.
  return "<div style=\"position:absolute;left:20px;top:20px\"><div><div><span dir=\"auto\" id=\"addphoto\" "
         "style=\"display:inline-block;width:160px;height:40px\">Aggiungi foto</span></div></div></div>";
}

// Without the condition, on('condopen') finds nothing to bind and the ad is posted with an empty
// condition. The description field is also missing at first: a click on "Altri dettagli" writes it
// into descrbox, and until then v('descr') yields an empty string. A second click writes a new,
// empty field over the first.
inline std::string ItemForm(bool with_condition) {
  // The review element is beside the form, not inside it. "Avanti" hides the form but leaves its
  // inputs in the document, so their values can still be read when "Pubblica" is clicked.
  return PhotoButton() +
         "<div style=\"position:absolute;left:20px;top:90px;width:600px\"><p>Puoi aggiungere fino a 10 foto.</p>"
         "<div id=\"form\">"
         "<label><span>Titolo</span><input id=\"titolo\"></label>"
         "<label><span>Prezzo</span><input id=\"prezzo\"></label>"
         "<div><span class=\"c\" id=\"catopen\">Categoria</span></div>" +
         std::string(with_condition ? "<div><span id=\"condopen\">Condizione</span></div>" : "") +
         "<div><div><span id=\"more\">Altri dettagli</span></div></div>"
         "<label><span>Luogo</span><input id=\"luogo\"></label>"
         "<div id=\"descrbox\"></div>"
         "<div aria-label=\"Avanti\" id=\"next\"><div>Avanti</div></div>"
         "</div><div id=\"review\"></div></div>";
}

// Reuses the ids luogo, prezzo, descr, next and review of the item form, so one form() serves
// both; they do not clash because the box holds one form at a time. Fields this form lacks, such
// as the title, category and condition, are posted as empty strings.
inline std::string VehicleForm() {
  // Type and year are spans that open a list appended to the body. The pick goes into chosen and
  // nothing on the form changes to show it.
  return PhotoButton() +
         "<div style=\"position:absolute;left:20px;top:90px;width:600px\"><p>Puoi aggiungere fino a 20 foto.</p>"
         "<div id=\"form\">"
         "<div><span id=\"typeopen\">Tipo di veicolo</span></div>"
         "<div><span id=\"yearopen\">Anno</span></div>"
         "<label><span>Luogo</span><input id=\"luogo\"></label>"
         "<label><span>Marca</span><input id=\"marca\"></label>"
         "<label><span>Modello</span><input id=\"modello\"></label>"
         "<label><span>Chilometraggio</span><input id=\"km\"></label>"
         "<label><span>Prezzo</span><input id=\"prezzo\"></label>"
         "<label><span class=\"d\">Descrizione</span><div><textarea id=\"descr\"></textarea></div></label>"
         "<div aria-label=\"Avanti\" id=\"next\"><div>Avanti</div></div>"
         "</div><div id=\"review\"></div></div>";
}

// cosa_vendi: the "Cosa vendi?" opener instead of "Vendi qualcosa"; without condition the
// item form has no Condizione list.
inline std::string Page(bool cosa_vendi, bool with_condition) {
  // One opener is on the page at a time. The script looks for both, by the id "sell" and by the
  // class "o", and binds the one it finds.
  const std::string opener = cosa_vendi ? "<div><span class=\"o\">Cosa vendi?</span></div>"
                                        : "<div aria-label=\"Vendi qualcosa\" role=\"button\" id=\"sell\">+</div>";
  // The raw string lets the script hold quotes unescaped. Texts built from two pieces there, such
  // as 'Articoli per la ' + 'casa', keep the whole text out of the source until the list is shown.
  // The city list opens on the first input and does not filter by what was typed, so the picked
  // city and typed_city are posted separately. A reply of exactly "ok" shows the success text and
  // another reply the refusal.
  return "<html><head><meta charset='utf-8'></head><body style=\"margin:0\"><div id=\"start\">" + opener +
         "</div><div id=\"box\"></div><input type=\"file\" id=\"photos\" multiple style=\"display:none\"><script>"
         "function utf8(s) { return decodeURIComponent(escape(s)); }"
         "var T = {choice: '" + Base64(Choice()) + "', item: '" + Base64(ItemForm(with_condition)) +
         "', vehicle: '" + Base64(VehicleForm()) + "', descr: '" +
         Base64("<span class=\"d\">Descrizione</span><div><textarea id=\"descr\"></textarea></div>") +
         "', review: '" + Base64("<div aria-label=\"Pubblica\" id=\"publish\"><div><span>Pubblica</span></div></div>") +
         "', done: '" + Base64("<div><span>Annuncio pubblicato</span></div>") + "', refused: '" +
         Base64("<div class=\"err\">Si è verificato un errore. Riprova più tardi.</div>") + "'};" + R"JS(
function html(k) { return utf8(atob(T[k])); }
var kind = '', chosen = {type: '', year: '', city: '', category: '', condition: ''};
var box = document.getElementById('box');
function open() { box.innerHTML = html('choice'); box.querySelectorAll('.kind').forEach(function(s) {
  s.addEventListener('click', function() { kind = s.getAttribute('data-kind'); box.innerHTML = html(kind); form(); }); }); }
var sell = document.getElementById('sell'); if (sell) sell.addEventListener('click', open);
var what = document.querySelector('.o'); if (what) what.addEventListener('click', open);
function nest(inner, depth) { for (var i = 0; i < depth; i++) inner = '<div>' + inner + '</div>'; return inner; }
function popup(role, id, items, wrap, pick) {
  var d = document.createElement('div'); d.setAttribute('role', role); d.id = id;
  d.innerHTML = items.map(wrap).join(''); document.body.appendChild(d);
  d.querySelectorAll('.it').forEach(function(s) { s.addEventListener('click', function() { pick(s.innerText); d.remove(); }); });
}
function on(id, ev, fn) { var e = document.getElementById(id); if (e) e.addEventListener(ev, fn); }
function form() {
  on('addphoto', 'click', function() { document.getElementById('photos').click(); });
  on('catopen', 'click', function() {
    popup('dialog', 'cats', ['Articoli per la ' + 'casa', 'Varie'], function(w) { return nest('<span class="it">' + w + '</span>', 8); },
          function(t) { chosen.category = t; });
  });
  on('condopen', 'click', function() {
    popup('listbox', 'conds', ['Nuovo', 'Usato - Come nuovo', 'Usato - Buone condizioni', 'Usato - Discrete condizioni'],
          function(w) { return '<div role=' + '"option"><div><div><div><span class="it">' + w + '</span></div></div></div></div>'; },
          function(t) { chosen.condition = t; });
  });
  on('more', 'click', function() { document.getElementById('descrbox').innerHTML = html('descr'); });
  on('typeopen', 'click', function() {
    var d = document.createElement('div'); d.setAttribute('role', 'listbox'); d.id = 'types';
    d.innerHTML = ['Auto/furgone', 'Motocicletta', 'Camper/autocaravan', 'Imbarcazione', 'Commerciale/industriale', 'Altro']
        .map(function(w) { return '<div role=' + '"option"><div><div><div><span>' + w + '</span></div></div></div></div>'; }).join('');
    document.body.appendChild(d);
    d.querySelectorAll('[role=option]').forEach(function(o) { o.addEventListener('click', function() { chosen.type = o.innerText; d.remove(); }); });
  });
  on('yearopen', 'click', function() {
    popup('listbox', 'years', ['2021', '2020', '2019', '2018'], function(w) { return nest('<div class="it">' + w + '</div>', 6); },
          function(t) { chosen.year = t; });
  });
  on('luogo', 'input', function() {
    if (document.getElementById('citylist')) return;
    var u = document.createElement('ul'); u.id = 'citylist'; u.setAttribute('aria-label', 'Città sugg' + 'erite');
    u.innerHTML = ['Roma, Lazio', 'Roma Nord', 'Romagnano'].map(function(w) { return '<li role=' + '"option"><div><span>' + w + '</span></div></li>'; }).join('');
    document.body.appendChild(u);
    u.querySelectorAll('span').forEach(function(s) { s.addEventListener('click', function() { chosen.city = s.innerText; u.remove(); }); });
  });
  on('next', 'click', function() {
    document.getElementById('form').style.display = 'none';
    var review = document.getElementById('review');
    review.innerHTML = html('review');
    document.getElementById('publish').firstChild.addEventListener('click', function() {
      var body = new URLSearchParams();
      function v(id) { var e = document.getElementById(id); return e ? e.value : ''; }
      body.append('group', location.pathname); body.append('kind', kind);
      body.append('title', v('titolo')); body.append('price', v('prezzo'));
      body.append('category', chosen.category); body.append('condition', chosen.condition);
      body.append('city', chosen.city); body.append('typed_city', v('luogo')); body.append('description', v('descr'));
      body.append('type', chosen.type); body.append('year', chosen.year);
      body.append('brand', v('marca')); body.append('model', v('modello')); body.append('km', v('km'));
      fetch('/publish', {method: 'POST', body: body}).then(function(r) { return r.text(); }).then(function(t) {
        review.innerHTML = html(t == 'ok' ? 'done' : 'refused');
      });
    });
  });
}
document.getElementById('photos').addEventListener('change', function(e) {
  var data = new FormData();
  for (var i = 0; i < e.target.files.length; i++) data.append('foto' + i, e.target.files[i]);
  fetch('/upload', {method: 'POST', body: data});
});
</script></body></html>)JS";
}

}  // namespace fake_sale_group
