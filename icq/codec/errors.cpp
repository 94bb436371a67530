/*
 * Turns an error message number into text in one of five languages, and delivers user-visible
 * messages and log lines. Each language keeps a constant table whose row n−1 holds message n. The
 * Lang functions read it through lookup, and where their table has no row they fall back to
 * English. ShowMessage hands text to the sink SetMessageSink last installed, or to stderr when
 * none is set. The sink and its mutex live in function-local statics that both functions share.
 * LogText stands apart and appends one line per call to a named file.
 */
#include "icq/codec/errors.h"

#include <fstream>
#include <iostream>
#include <mutex>
#include <utility>

namespace icq {
namespace {

// The bytes are the tables' texts in each language's code page, escaped so that
// the source file stays plain ASCII.
// English.
constexpr std::array<std::string_view, 26> kEn = {
    "Length of incoming packet exceeds maximum supported by protocol",
    "Could not initialize connection through HTTP proxy, please retry",
    "Received malformed packet",
    "Could not add user for sending/receiving files",
    "Received malformed login packet",
    "Bad password",
    "Too often logins",
    "Cannot establish direct connection because remote client uses unknown proxy type",
    "Connection timed out",
    "Could not send data",
    "Could not resolve host",
    "Could not connect",
    "Could not receive data",
    "Could not create stream socket",
    "SOCKS4 server cannot connect to remote server",
    "Auth methods are not supported by SOCKS5 server",
    "SOCKS5 server cannot authenticate",
    "SOCKS5 server cannot connect to remote server",
    "Http proxy returned invalid status: ",
    "Http proxy buffer overflow",
    "Could not accept incoming client",
    "Could not bind server",
    "Could not listen incoming connections",
    "Could not open database files",
    "Dat version not supported",
    "You have been disconnected from the ICQ network because you logged on from another location "
    "using the same ICQ number",
};

// Russian, Windows-1251.
constexpr std::array<std::string_view, 26> kRu = {
    "\xd0\xe0\xe7\xec\xe5\xf0 \xe2\xf5\xee\xe4\xff\xf9\xe5\xe3\xee \xef\xe0\xea\xe5\xf2\xe0 "
    "\xef\xf0\xe5\xe2\xfb\xf8\xe0\xe5\xf2 \xec\xe0\xea\xf1\xe8\xec\xe0\xeb\xfc\xed\xee "
    "\xe4\xee\xef\xf3\xf1\xf2\xe8\xec\xee\xe5 \xe7\xed\xe0\xf7\xe5\xed\xe8\xe5",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee "
    "\xe8\xed\xe8\xf6\xe8\xe0\xeb\xe8\xe7\xe8\xf0\xee\xe2\xe0\xf2\xfc "
    "\xef\xee\xe4\xea\xeb\xfe\xf7\xe5\xed\xe8\xe5 \xf7\xe5\xf0\xe5\xe7 HTTP "
    "\xef\xf0\xee\xea\xf1\xe8, \xef\xee\xe6\xe0\xeb\xf3\xe9\xf1\xf2\xe0 "
    "\xef\xee\xe2\xf2\xee\xf0\xe8\xf2\xe5",
    "\xcf\xee\xeb\xf3\xf7\xe5\xed \xed\xe5\xe2\xe5\xf0\xed\xee "
    "\xf1\xf4\xee\xf0\xec\xe8\xf0\xee\xe2\xe0\xed\xed\xfb\xe9 \xf1\xe5\xf2\xe5\xe2\xee\xe9 "
    "\xef\xe0\xea\xe5\xf2",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xe4\xee\xe1\xe0\xe2\xe8\xf2\xfc "
    "\xef\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xff \xe4\xeb\xff "
    "\xef\xee\xf1\xfb\xeb\xea\xe8/\xef\xf0\xe8\xe5\xec\xe0 \xf4\xe0\xe9\xeb\xee\xe2",
    "\xcf\xee\xeb\xf3\xf7\xe5\xed \xed\xe5\xe2\xe5\xf0\xed\xee "
    "\xf1\xf4\xee\xf0\xec\xe8\xf0\xee\xe2\xe0\xed\xed\xfb\xe9 login \xef\xe0\xea\xe5\xf2",
    "\xcd\xe5\xe2\xe5\xf0\xed\xfb\xe9 \xef\xe0\xf0\xee\xeb\xfc",
    "\xc2\xf5\xee\xe4 \xe2 \xf1\xe5\xf2\xfc ICQ \xef\xf0\xee\xe8\xf1\xf5\xee\xe4\xe8\xf2 "
    "\xf1\xeb\xe8\xf8\xea\xee\xec \xf7\xe0\xf1\xf2\xee, \xef\xee\xe4\xee\xe6\xe4\xe8\xf2\xe5 10 "
    "\xec\xe8\xed\xf3\xf2",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xf3\xf1\xf2\xe0\xed\xee\xe2\xe8\xf2\xfc "
    "\xef\xf0\xff\xec\xee\xe5 \xef\xee\xe4\xea\xeb\xfe\xf7\xe5\xed\xe8\xe5, \xf2.\xea. "
    "\xf2\xe8\xef \xef\xf0\xee\xea\xf1\xe8 \xef\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xff "
    "\xed\xe5\xe8\xe7\xe2\xe5\xf1\xf2\xe5\xed",
    "\xc2\xf0\xe5\xec\xff \xef\xee\xe4\xea\xeb\xfe\xf7\xe5\xed\xe8\xff "
    "\xe8\xf1\xf2\xe5\xea\xeb\xee",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xee\xf2\xee\xf1\xeb\xe0\xf2\xfc "
    "\xe8\xed\xf4\xee\xf0\xec\xe0\xf6\xe8\xfe",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xef\xee\xeb\xf3\xf7\xe8\xf2\xfc IP "
    "\xf5\xee\xf1\xf2\xe0",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xef\xee\xe4\xea\xeb\xfe\xf7\xe8\xf2\xfc\xf1\xff",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xef\xee\xeb\xf3\xf7\xe8\xf2\xfc "
    "\xe8\xed\xf4\xee\xf0\xec\xe0\xf6\xe8\xfe",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xf1\xee\xe7\xe4\xe0\xf2\xfc \xf1\xee\xea\xe5\xf2",
    "SOCKS4 \xef\xf0\xee\xea\xf1\xe8 \xed\xe5 \xec\xee\xe6\xe5\xf2 "
    "\xf1\xee\xe5\xe4\xe8\xed\xe8\xf2\xfc\xf1\xff \xf1 \xf3\xe4\xe0\xeb\xe5\xed\xed\xfb\xec "
    "\xf1\xe5\xf0\xe2\xe5\xf0\xee\xec",
    "\xcd\xe0 SOCKS5 \xef\xf0\xee\xea\xf1\xe8 \xf1\xe5\xf0\xe2\xe5\xf0\xe5 \xed\xe5 "
    "\xed\xe0\xe9\xe4\xe5\xed\xfb \xef\xee\xe4\xf5\xee\xe4\xff\xf9\xe8\xe5 "
    "\xec\xe5\xf2\xee\xe4\xfb \xe0\xf2\xee\xf0\xe8\xe7\xe0\xf6\xe8\xe8",
    "SOCKS5 \xef\xf0\xee\xea\xf1\xe8 \xed\xe5 \xec\xee\xe6\xe5\xf2 "
    "\xe0\xe2\xf2\xee\xf0\xe8\xe7\xee\xe2\xe0\xf2\xfc "
    "\xef\xee\xeb\xfc\xe7\xee\xe2\xe0\xf2\xe5\xeb\xff",
    "SOCKS5 \xef\xf0\xee\xea\xf1\xe8 \xed\xe5 \xec\xee\xe6\xe5\xf2 "
    "\xf1\xee\xe5\xe4\xe8\xed\xe8\xf2\xfc\xf1\xff \xf1 \xf3\xe4\xe0\xeb\xe5\xed\xed\xfb\xec "
    "\xf1\xe5\xf0\xe2\xe5\xf0\xee\xec",
    "HTTP \xef\xf0\xee\xea\xf1\xe8 \xe2\xe5\xf0\xed\xf3\xeb\xe0 \xed\xe5\xe2\xe5\xf0\xed\xfb\xe9 "
    "\xf1\xf2\xe0\xf2\xf3\xf1: ",
    "\xcf\xe5\xf0\xe5\xef\xee\xeb\xed\xe5\xed\xe8\xe5 \xe1\xf3\xf4\xf4\xe5\xf0\xe0 HTTP",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xe2\xfb\xef\xee\xeb\xed\xe8\xf2\xfc "
    "\xf4\xf3\xed\xea\xf6\xe8\xfe Accept",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xe7\xe0\xef\xf3\xf1\xf2\xe8\xf2\xfc "
    "\xf1\xe5\xf0\xe2\xe5\xf0",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xf3\xf1\xf2\xe0\xed\xee\xe2\xe8\xf2\xfc "
    "\xf1\xee\xea\xe5\xf2 \xe2 \xf1\xf2\xe0\xf2\xf3\xf1 \xee\xe6\xe8\xe4\xe0\xed\xe8\xff "
    "\xf1\xee\xe5\xe4\xe8\xed\xe5\xed\xe8\xe9",
    "\xcd\xe5\xe2\xee\xe7\xec\xee\xe6\xed\xee \xee\xf2\xea\xf0\xfb\xf2\xfc \xe1\xe0\xe7\xf3 "
    "\xe4\xe0\xed\xed\xfb\xf5",
    "\xc2\xe5\xf0\xf1\xe8\xff \xe1\xe0\xe7\xfb \xe4\xe0\xed\xed\xfb\xf5 \xed\xe5 "
    "\xef\xee\xe4\xe4\xe5\xf0\xe6\xe8\xe2\xe0\xe5\xf2\xf1\xff",
    "\xd1\xee\xe5\xe4\xe8\xed\xe5\xed\xe8\xe5 \xef\xf0\xe5\xf0\xe2\xe0\xed\xee "
    "\xf1\xe5\xf0\xe2\xe5\xf0\xee\xec \xef\xee \xef\xf0\xe8\xf7\xe8\xed\xe5 "
    "\xe8\xf1\xef\xee\xeb\xfc\xe7\xee\xe2\xe0\xed\xe8\xff \xe4\xe0\xed\xed\xee\xe3\xee UIN "
    "\xe4\xf0\xf3\xe3\xe8\xec ICQ-\xea\xeb\xe8\xe5\xed\xf2\xee\xec",
};

// Hungarian, Windows-1250.
constexpr std::array<std::string_view, 25> kHu = {
    "A bej\xf6v\xf5 csomag hossza t\xfall\xe9pi a protokoll \xe1ltal megengedettet",
    "Nem tudok csatlakozni HTTP proxy-n kereszt\xfcl. K\xe9rem, pr\xf3"
    "b\xe1lkozzon \xfajra",
    "Deform\xe1lt csomag \xe9rkezett",
    "Nem tudok felhaszn\xe1l\xf3t hozz\xe1"
    "adni f\xe1jlok k\xfcld\xe9s\xe9hez/fogad\xe1s\xe1hoz",
    "Deform\xe1lt bejelentkez\xe9si csomag \xe9rkezett",
    "Hib\xe1s jelsz\xf3",
    "T\xfal gyakori bejelentkez\xe9sek",
    "Nem tudok k\xf6zvetlen kapcsolatot l\xe9tes\xedteni, mert a t\xe1voli felhaszn\xe1l\xf3 "
    "ismeretlen proxyt haszn\xe1l",
    "Id\xf5t\xfall\xe9p\xe9si hiba, kapcsol\xf3"
    "d\xe1s k\xf6zben",
    "Nem tudok adatokat k\xfcldeni",
    "Nem tal\xe1lom a kiszolg\xe1l\xf3t",
    "Csatlakoz\xe1si hiba",
    "Nincs vett adat",
    "A Socket l\xe9trehoz\xe1sa sikertelen",
    "A SOCKS4 kiszolg\xe1l\xf3 nem tud csatlakozni a t\xe1voli kiszolg\xe1l\xf3hoz",
    "A hiteles\xedt\xe9si elj\xe1r\xe1st nem t\xe1mogatja a SOCKS5 kiszolg\xe1l\xf3",
    "A SOCKS5 kiszolg\xe1l\xf3 nem tud hiteles\xedteni",
    "A SOCKS5 kiszolg\xe1l\xf3 nem tud csatlakozni a t\xe1voli kiszolg\xe1l\xf3hoz",
    "A Http proxy a k\xf6vetkez\xf5 \xe9rv\xe9nytelen \xe1llapotjelz\xe9st adta vissza: ",
    "A Http proxy puffere t\xfalcsordult",
    "Nem tudom elfogadni a be\xe9rkez\xf5 klienst",
    "Nem tudok csatlakozni a szerverhez",
    "Nem \xe9szlelek be\xe9rkez\xf5 csatlakoz\xe1sokat",
    "Az adatb\xe1zis f\xe1jlokat nem lehet megnyitni",
    "\xc9rv\xe9nytelen Dat verzi\xf3",
};

// Norwegian, Windows-1252.
constexpr std::array<std::string_view, 25> kNo = {
    "St\xf8rrelsen p\xe5 en innkommende datapakke overskrider maksimum st\xf8rrelse st\xf8ttet av "
    "protokollen",
    "Kunne ikke initialisere en tilkobling via HTTP proxy, vennligst pr\xf8v igjen",
    "Mottok en \xf8"
    "delagt datapakke",
    "Kunne ikke invitere brukeren til \xe5 sende/motta filer",
    "Mottok en \xf8"
    "delagt innloggingspakke",
    "Feil passord",
    "Du har logget inn for ofte",
    "Kunne ikke opprette direkte tilkobling, fordi mottakeren bruker en ukjent proxy type",
    "Det oppstod et tidsavbrudd",
    "Kunne ikke sende data",
    "Kunne ikke finne serveren",
    "Kunne ikke koble til serveren",
    "Kunne ikke motta data",
    "Kunne ikke opprette en stream socket",
    "SOCKS4 proxyen kunne ikke koble til serveren",
    "Autentiseringsmetodene er ikke st\xf8ttet av SOCKS5 serveren",
    "SOCKS5 proxyen kunne ikke autentisere deg",
    "SOCKS5 proxyen kunne ikke koble til serveren",
    "Http proxy returnerte ugyldig statuskode: ",
    "Http proxy buffer overflow",
    "Kunne ikke akseptere innkomende klient",
    "Kan ikke binde server",
    "Kan ikke vente p\xe5 innkommende tilkoblinger",
    "Kan ikke \xe5pne databasefiler",
    "Dat versjonen er ikke st\xf8ttet",
};

// German, Windows-1252.
constexpr std::array<std::string_view, 25> kDe = {
    "Die L\xe4nge der eingehenden Packete \xfc"
    "berschreitet das maximum des Protokolls",
    "Verbindung konnte nicht \xfc"
    "ber den Proxy hergestellt werden, bitte nochmal versuchen",
    "Defekte Packete empfangen",
    "User konnte nicht zum senden/empfangen von Datein hinzugef\xfcgt werden",
    "Defektes Login-Packet empfangen",
    "Falsches Passwort",
    "Zu oft eingeloggt",
    "Direktverbinndung konnte nicht hergestellt werden, Remote Klient verwendet einen unbekannten "
    "Proxy",
    "Verbindungs Time-Out",
    "Daten konnten nicht gesendet werden",
    "Host konnte nicht aufgel\xf6st werden",
    "Verbindung konnte nicht hergestellt werden",
    "Daten konnten nicht empfangen werden",
    "Stream Socket konnte nicht erstellt werden",
    "SOCKS4 Server konnte sich nicht zum Remote Rerver verbinden",
    "Anmeldemethode wird nicht vom SOCKS5 Server unterst\xfczt",
    "Konnte nicht am SOCKS5 Server anmelden",
    "SOCKS5 Server konnte keine Verbindung zum Remote Server herstellen",
    "Http Proxy gab einen fehlerhaften Status zur\xfc"
    "ck: ",
    "Http Proxy Puffer \xfc"
    "berlauf",
    "Eingehender Client konnte nicht akzeptiert werden",
    "Konnte nicht zum Server verbinden",
    "Konnte keine eingehenden Verbinungen festellen",
    "Konnte Datenbank nicht \xf6"
    "ffnen",
    "Datenbankversion nicht unterst\xfczt",
};

// Maps the 1-based message number onto the 0-based row and copies the row into a std::string.
// Number 0, and any number above the table size, gives an empty string. For a 25-row table, 25
// returns the last row and 26 returns empty.
template <std::size_t N>
std::string lookup(const std::array<std::string_view, N>& table, std::uint32_t number) {
  if (number >= 1 && number <= N) return std::string(table[number - 1]);
  return {};
}

// A function-local static is built on first use, and C++ guarantees that this first construction
// happens once even when threads race to it. So the mutex is ready whichever caller or thread
// reaches SetMessageSink or ShowMessage first.
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

// Holds the current sink. It starts as an empty std::function, which ShowMessage treats as "write
// to stderr". It is only read or replaced while sinkMutex is held.
TMessageSink& sinkSlot() {
  static TMessageSink sink;
  return sink;
}

}  // namespace

// The English table is the only one with a row for every number from 1 to 26, which is why the
// other languages fall back to it. Any number outside that range gives an empty string.
std::string LangEn(std::uint32_t number) {
  return lookup(kEn, number);
}

// Numbers without a row of their own (26 in three of them, and every unknown
// number) fall back to English, which yields the English sentence or nothing.
std::string LangRu(std::uint32_t number) {
  // The range test uses kRu.size(), which is 26, so every number from 1 to 26 comes from the
  // Russian table. Only 0, or a number above 26, reaches the English fallback, and that returns
  // empty for them too.
  return number >= 1 && number <= kRu.size() ? lookup(kRu, number)
                                             : ICQLanguages[LANG_EN].Func(number);
}

std::string LangHu(std::uint32_t number) {
  // The Hungarian table has 25 rows, so number 26 fails the test. LangEn answers it through
  // ICQLanguages[LANG_EN] with the English other-location sentence. Numbers 0 and 27 take the same
  // path and come back empty.
  return number >= 1 && number <= kHu.size() ? lookup(kHu, number)
                                             : ICQLanguages[LANG_EN].Func(number);
}

std::string LangNo(std::uint32_t number) {
  // Works like LangHu: with 25 rows, number 26 yields the English sentence and out-of-range
  // numbers yield an empty string.
  return number >= 1 && number <= kNo.size() ? lookup(kNo, number)
                                             : ICQLanguages[LANG_EN].Func(number);
}

std::string LangDe(std::uint32_t number) {
  // The German table has 25 rows and sends only number 26 to English, calling LangEn directly
  // rather than through ICQLanguages. Any other missing number, such as 0 or 27, goes to lookup
  // and returns empty, the same result the English fallback would give.
  if (number == ERRMSG_OTHER_LOCATION) return LangEn(number);
  return lookup(kDe, number);
}

TMessageSink SetMessageSink(TMessageSink sink) {
  // The swap happens under the lock, so a concurrent ShowMessage sees either the old sink or the
  // new one, never a half-assigned std::function. std::exchange moves the new sink in and returns
  // the one it replaced, which may be empty.
  std::lock_guard lock(sinkMutex());
  return std::exchange(sinkSlot(), std::move(sink));
}

void ShowMessage(std::string_view text) {
  // The sink is copied out of the slot under the lock, and the copy is what gets called. A
  // SetMessageSink running meanwhile therefore cannot destroy the function while it runs. In
  // exchange, a sink that was just replaced may still receive one last message.
  TMessageSink sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = sinkSlot();
  }
  // Called outside the lock so that a sink may itself show a message.
  if (sink) {
    sink(std::string(text));
  } else {
    // Runs when no sink is installed, or when an empty one has restored the default. The text goes
    // out byte for byte, in whatever code page it was built.
    std::cerr << "Message: " << text << '\n';
  }
}

void ShowMessage(std::int64_t number) {
  // Shows the number as decimal text through the same sink path; -5 becomes "-5".
  ShowMessage(std::to_string(number));
}

bool LogText(const std::string& fileName, std::string_view text) {
  // The app flag puts each write at the end and creates the file when it is missing. The binary
  // flag keeps '\n' a single line feed on platforms that would otherwise translate it.
  std::ofstream file(fileName, std::ios::binary | std::ios::app);
  if (!file) return false;
  file << text << '\n';
  // Closing flushes the buffer, so checking fail() afterwards also catches a write that only fails
  // at flush time. Without the explicit close, the destructor would close the stream and that
  // error would go unseen.
  file.close();
  return !file.fail();
}

}  // namespace icq
