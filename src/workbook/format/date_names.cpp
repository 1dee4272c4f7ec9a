/*
 * Finds the month and weekday names that a date format shows in a given language. One constant
 * table holds an entry per language, and both lookups walk it from the top: one matches the
 * numeric language id taken from a locale tag, the other an ISO 639 code. The two meet in that id,
 * so what lcidOfLanguage() returns for a code can be passed straight to dateNamesFor(). A language
 * that is not in the table ends up as English by either route, which leaves callers no failure to
 * handle.
 */
#include "workbook/format/date_names.h"

namespace vardelo::workbook {

namespace {

// The names as the common locale data (CLDR, as the C library carries it) has them. Polish
// and Czech name a month beside a day in the genitive ("4 marca", "4. března"), Finnish in the
// partitive ("4. maaliskuuta"), as LibreOffice shows them.
const DateNames kNames[] = {
    {0x09,
     "en",
     {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
      "December"},
     {},
     {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
     {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    {0x05,
     "cs",
     {"leden", "únor", "březen", "duben", "květen", "červen", "červenec", "srpen", "září", "říjen", "listopad",
      "prosinec"},
     {"ledna", "února", "března", "dubna", "května", "června", "července", "srpna", "září", "října", "listopadu",
      "prosince"},
     {"led", "úno", "bře", "dub", "kvě", "čen", "čec", "srp", "zář", "říj", "lis", "pro"},
     {"Neděle", "Pondělí", "Úterý", "Středa", "Čtvrtek", "Pátek", "Sobota"},
     {"Ne", "Po", "Út", "St", "Čt", "Pá", "So"}},
    {0x06,
     "da",
     {"januar", "februar", "marts", "april", "maj", "juni", "juli", "august", "september", "oktober", "november",
      "december"},
     {},
     {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
     {"søndag", "mandag", "tirsdag", "onsdag", "torsdag", "fredag", "lørdag"},
     {"søn", "man", "tir", "ons", "tor", "fre", "lør"}},
    {0x07,
     "de",
     {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
      "Dezember"},
     {},
     {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
     {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}},
    {0x0A,
     "es",
     {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre",
      "diciembre"},
     {},
     {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"},
     {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
     {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"}},
    {0x0B,
     "fi",
     {"tammikuu", "helmikuu", "maaliskuu", "huhtikuu", "toukokuu", "kesäkuu", "heinäkuu", "elokuu", "syyskuu",
      "lokakuu", "marraskuu", "joulukuu"},
     {"tammikuuta", "helmikuuta", "maaliskuuta", "huhtikuuta", "toukokuuta", "kesäkuuta", "heinäkuuta", "elokuuta",
      "syyskuuta", "lokakuuta", "marraskuuta", "joulukuuta"},
     {"tammi", "helmi", "maalis", "huhti", "touko", "kesä", "heinä", "elo", "syys", "loka", "marras", "joulu"},
     {"sunnuntai", "maanantai", "tiistai", "keskiviikko", "torstai", "perjantai", "lauantai"},
     {"su", "ma", "ti", "ke", "to", "pe", "la"}},
    {0x0C,
     "fr",
     {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre",
      "décembre"},
     {},
     {"janv.", "févr.", "mars", "avril", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
     {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
     {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."}},
    {0x10,
     "it",
     {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre",
      "novembre", "dicembre"},
     {},
     {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
     {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
     {"dom", "lun", "mar", "mer", "gio", "ven", "sab"}},
    {0x13,
     "nl",
     {"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september", "oktober", "november",
      "december"},
     {},
     {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
     {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"},
     {"zo", "ma", "di", "wo", "do", "vr", "za"}},
    {0x14,
     "nb",
     {"januar", "februar", "mars", "april", "mai", "juni", "juli", "august", "september", "oktober", "november",
      "desember"},
     {},
     {"jan.", "feb.", "mars", "april", "mai", "juni", "juli", "aug.", "sep.", "okt.", "nov.", "des."},
     {"søndag", "mandag", "tirsdag", "onsdag", "torsdag", "fredag", "lørdag"},
     {"sø.", "ma.", "ti.", "on.", "to.", "fr.", "lø."}},
    {0x15,
     "pl",
     {"styczeń", "luty", "marzec", "kwiecień", "maj", "czerwiec", "lipiec", "sierpień", "wrzesień", "październik",
      "listopad", "grudzień"},
     {"stycznia", "lutego", "marca", "kwietnia", "maja", "czerwca", "lipca", "sierpnia", "września", "października",
      "listopada", "grudnia"},
     {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"},
     {"niedziela", "poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota"},
     {"nie", "pon", "wto", "śro", "czw", "pią", "sob"}},
    {0x16,
     "pt",
     {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro",
      "dezembro"},
     {},
     {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
     {"domingo", "segunda", "terça", "quarta", "quinta", "sexta", "sábado"},
     {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"}},
    {0x1D,
     "sv",
     {"januari", "februari", "mars", "april", "maj", "juni", "juli", "augusti", "september", "oktober", "november",
      "december"},
     {},
     {"jan", "feb", "mar", "apr", "maj", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
     {"söndag", "måndag", "tisdag", "onsdag", "torsdag", "fredag", "lördag"},
     {"sön", "mån", "tis", "ons", "tor", "fre", "lör"}},
};

}  // namespace

// Reduces the LCID to its language and scans the table for it. The reference points into the
// constant table, so it stays valid for the whole run and the caller owns nothing. renderDate()
// calls this once for each value, with the LCID that the section's code gave.
const DateNames& dateNamesFor(std::uint32_t lcid) {
  // The region sits above the low ten bits, so regional variants share one entry: 0x407 and 0x807
  // both become 0x07, German.
  const std::uint16_t language = std::uint16_t(lcid & 0x3FF);
  // Each id stands once in the table, so the first match is the only one and the order of the
  // entries after the first does not matter.
  for (const DateNames& names : kNames)
    if (names.language == language) return names;
  // The first entry is the fallback, so English must stay at the top of the table. 0x411 becomes
  // 0x11, which has no entry, and shows English; so does 0, which no entry uses as its id.
  return kNames[0];
}

// Gives the bare primary language id, such as 0x07 for "de", without the region bits of a full
// LCID like 0x407; dateNamesFor() masks those away anyway. The comparison is exact and minds case,
// so "DE" or "de-DE" finds nothing and gives 0.
std::uint32_t lcidOfLanguage(std::string_view code) {
  // Norwegian Bokmål and Nynorsk share a primary language id; their names differ too little
  // to tell apart here.
  if (code == "nn" || code == "no") code = "nb";
  // The English entry is passed over so that "en" gives 0, the same answer as an unknown code.
  for (const DateNames& names : kNames)
    if (names.code == code && names.language != 0x09) return names.language;
  // 0 still leads to usable names: dateNamesFor(0) matches no entry and falls back to English.
  return 0;
}

}  // namespace vardelo::workbook
