// The fast voice's pronunciation front end, as tables of cases.
#include <gtest/gtest.h>

#include "commands/speech/fast_g2p.hpp"
#include "commands/speech/pcm.hpp"
#include "commands/speech/text_chars.hpp"
#include "commands/speech/tts.hpp"
#include "test_app.hpp"

namespace g2p_test {

using namespace vernaco::commands::fast_g2p;
using vernaco::commands::speech::prepare;
using Syms = std::vector<std::string>;

namespace {

// Checks the way from text to phoneme ids: a Frontend looks words up in a dictionary, sound_out
// covers words it lacks, number_words spells out digits, to_ipa joins the results and ipa_to_ids
// turns them into model input. Text clean-up before that and the conversion of samples to 16-bit
// bytes are tested too. The small dictionary below keeps the expected output independent of the
// full one, which a single test reads from disk. Its ODD entry has symbols with no sound, and BUT
// and BUTT are spelled with the same ones.
const char* kSmallDict =
    "HELLO  HH AH0 L OW1\nWORLD  W ER1 L D\nTHE  DH AH0\nABOUT  AH0 B AW1 T\nWATER  W AO1 T ER0\n"
    "CITY  S IH1 T IY0\nKISS  K IH1 S\nRUN  R AH1 N\nJOHN  JH AA1 N\nWANT  W AA1 N T\nBAKE  B EY1 K\n"
    "BUT  B AH1 T\nBUTT  B AH1 T\nOF  AH1 V\nMAY  M EY1\nTWENTY  T W EH1 N T IY0\nFIRST  F ER1 S T\n"
    "NINETEEN  N AY1 N T IY1 N\nEIGHTY  EY1 T IY0\nFOUR  F AO1 R\nFIVE  F AY1 V\nFIFTY  F IH1 F T IY0\n"
    "DOLLARS  D AA1 L ER0 Z\nPERCENT  P ER0 S EH1 N T\nAND  AH0 N D\nWELL  W EH1 L\nKNOWN  N OW1 N\n"
    "MR  M IH1 S T ER0\nSMITH  S M IH1 TH\nMP  EH1 M P IY1\nTHREE  TH R IY1\nTWO  T UW1\nODD  ZZ9 QQ\n";

const Frontend& small() {
  static const Frontend f(kSmallDict);
  return f;
}

}  // namespace

TEST(Dictionary, LinesCommentsCaseAndAlternates) {
  // Six entries survive. Alternates such as read(2) are skipped even when they come before the
  // main entry, a remark after # is cut off, and a word without symbols is dropped. Separators may
  // be tabs or several spaces.
  const Frontend f(
      "HELLO HH AH0 L OW1\n"
      "hello(1) X\nread(2) R IY1 D\n"
      "tomato  T AH0 M EY1 T OW2 # a remark\n"
      "# a comment line\n   \t \n"
      "lonely\n"
      "Read\tR  IY1\t D\n"
      "read R EH1 D\n"
      "crlf K R\r\n"
      "O'Clock AH0 K L AA1 K\n"
      "last L AE1 S T");
  EXPECT_EQ(f.lookup("hello"), (Syms{"HH", "AH0", "L", "OW1"}));
  EXPECT_EQ(f.lookup("tomato"), (Syms{"T", "AH0", "M", "EY1", "T", "OW2"}));
  EXPECT_EQ(f.lookup("read"), (Syms{"R", "IY1", "D"}));  // the first listed wins, whatever its case
  EXPECT_EQ(f.lookup("crlf"), (Syms{"K", "R"}));
  EXPECT_EQ(f.lookup("o'clock"), (Syms{"AH0", "K", "L", "AA1", "K"}));
  EXPECT_EQ(f.lookup("last"), (Syms{"L", "AE1", "S", "T"}));
  EXPECT_FALSE(f.lookup("hello(1)"));
  EXPECT_FALSE(f.lookup("read(2)"));
  EXPECT_FALSE(f.lookup("lonely"));
  EXPECT_FALSE(f.lookup("HELLO"));  // keys are lower case
  EXPECT_EQ(f.size(), 6u);

  // A carriage return must not cling to the last symbol of a line.
  const Frontend lf("a AH0\nb B IY1\n"), crlf("a AH0\r\nb B IY1\r\n");
  EXPECT_EQ(lf.lookup("b"), crlf.lookup("b"));
  EXPECT_EQ(crlf.size(), 2u);
  EXPECT_EQ(Frontend("").size(), 0u);
  EXPECT_EQ(Frontend("\xce\xa3\xce\x91 S AH1\n").lookup("\xcf\x83\xce\xb1"), (Syms{"S", "AH1"}));  // Unicode lower case
}

TEST(ToIpa, Table) {
  // An inflected word missing from the dictionary is built from its stem: kissed is kiss plus d,
  // running loses the doubled n and baking gets back its e. The words but and butt share their
  // symbols, yet but is a function word, so it comes out unstressed and with a weaker vowel.
  // Letters and digits are split, as in MP3, and $5 is spoken in the order written.
  const struct {
    const char* text;
    const char* ipa;
  } cases[] = {
      {"Hello, world!", "həlˈoʊ, wˈɜːld!"},
      {"the water", "ðə wˈɔːɾɚ"},
      {"about the city", "ɐbˈaʊt ðə sˈɪɾi"},
      {"... Hello", "... həlˈoʊ"},
      {"", ""},
      {"  \"*\" -- ", ""},
      {"?!", "?!"},
      {"Hello?!world", "həlˈoʊ?! wˈɜːld"},
      {"but butt", "bət bˈʌt"},
      {"well-known", "wˈɛl nˈoʊn"},
      {"Mr. Smith", "mˈɪstɚ. smˈɪθ"},
      {"MP3", "ˈɛmpˈiː θɹˈiː"},
      {"2nds", "tˈuː nds"},
      {"The 21st of May, 1984!", "ðə twˈɛnti fˈɜːst əv mˈeɪ, nˈaɪntˈiːn ˈeɪɾi fˈɔːɹ!"},
      {"$5 and 50%", "dˈɑːlɚz fˈaɪv ənd fˈɪfti pɚsˈɛnt"},
      {"kissed", "kˈɪsd"},
      {"running", "ɹˈʌnɪŋ"},
      {"John's", "dʒˈɑːnz"},
      {"wanted", "wˈɑːntɪd"},
      {"baking", "bˈeɪkɪŋ"},
      {"'hello'", "həlˈoʊ"},
      {"\xce\xb1\xce\xb2\xce\xb3 hello", "həlˈoʊ"},  // Greek letters have no sound
      {"hello odd hello", "həlˈoʊ həlˈoʊ"},            // renders to nothing: one space only
      {"don\xe2\x80\x99t", "dˈɑːn t"},                 // the typographic apostrophe splits
  };
  for (const auto& c : cases) EXPECT_EQ(small().to_ipa(c.text), c.ipa) << c.text;
}

TEST(ToIpa, EmptyDictionarySoundsEverythingOut) {
  const Frontend empty("");
  EXPECT_EQ(empty.to_ipa("Make, me!"), "mˈeɪk, mɛ!");
  // Without kiss in the dictionary there is no stem to build on, so the whole word is sounded out
  // and the e is heard.
  EXPECT_EQ(empty.to_ipa("kissed"), "kˈɪsɛd");
}

TEST(ToIpa, FullDictionary) {
  const std::string text = vernaco::testing::slurp(VERNACO_CMUDICT);
  ASSERT_GT(text.size(), 3'000'000u) << "the build writes " VERNACO_CMUDICT;
  const Frontend f(text);
  EXPECT_GT(f.size(), 120'000u);
  EXPECT_EQ(f.lookup("read"), (Syms{"R", "EH1", "D"}));
  EXPECT_EQ(f.to_ipa("Hello, world!"), "həlˈoʊ, wˈɜːld!");
  EXPECT_EQ(f.to_ipa("about the city"), "ɐbˈaʊt ðə sˈɪɾi");
  EXPECT_EQ(f.to_ipa("Make, me!"), "mˈeɪk, miː!");
}

TEST(NumberWords, Table) {
  // A plain four-digit number such as 1984 is read as a year, in pairs, but 2000 to 2009 and 2100
  // are quantities; a comma or an ordinal ending also makes it a quantity, as in 1,984 and 1984th.
  // Digits after the first point are read one by one and a later point is ignored. The ending
  // needn't fit the number, as 2st shows. 18446744073709551615 is the largest unsigned 64-bit
  // value; one more gives no words, while leading zeros don't count.
  const struct {
    const char* token;
    const char* words;
  } cases[] = {
      {"0", "zero"}, {"007", "seven"}, {"00", "zero"}, {"0th", "zeroth"}, {"20", "twenty"}, {"21", "twenty one"},
      {"100", "one hundred"}, {"101", "one hundred one"}, {"1000", "one thousand"}, {"1001", "one thousand one"},
      {"1,000,000", "one million"}, {"21st", "twenty first"}, {"22nd", "twenty second"}, {"23rd", "twenty third"},
      {"12th", "twelfth"}, {"111th", "one hundred eleventh"}, {"1000th", "one thousandth"}, {"30th", "thirtieth"},
      {"21ST", "twenty first"}, {"2st", "second"}, {"1984th", "one thousand nine hundred eighty fourth"},
      {"1984", "nineteen eighty four"}, {"1900", "nineteen hundred"}, {"1100", "eleven hundred"},
      {"1905", "nineteen oh five"}, {"2024", "twenty twenty four"}, {"2010", "twenty ten"},
      {"2000", "two thousand"}, {"2009", "two thousand nine"}, {"1099", "one thousand ninety nine"},
      {"2100", "two thousand one hundred"}, {"1,984", "one thousand nine hundred eighty four"},
      {"3.14", "three point one four"}, {"0.50", "zero point five zero"},
      {"1,234.5", "one thousand two hundred thirty four point five"}, {"1.2.3", "one point two three"},
      {"1.5th", "one point five"}, {"1,5", "fifteen"}, {"5.", "five"},
      {"10000000000000000", "ten thousand trillion"}, {"1000000000000000", "one thousand trillion"},
      {"18446744073709551615",
       "eighteen million four hundred forty six thousand seven hundred forty four trillion seventy three billion seven "
       "hundred nine million five hundred fifty one thousand six hundred fifteen"},
      {"18446744073709551616", ""}, {"100000000000000000000", ""}, {"000000000000000000000042", "forty two"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_words(c.token), c.words) << c.token;
}

TEST(SoundOut, Table) {
  // The first vowel carries stress 1 and later ones 0. A final silent e can lengthen the vowel
  // before it, as in make, but be has no other vowel, so its e is spoken. A doubled consonant
  // sounds once, hence one P in happy, while xxx gives two pairs and aa two vowels. Digits and
  // Cyrillic letters yield nothing.
  const struct {
    const char* word;
    Syms symbols;
  } cases[] = {
      {"make", {"M", "EY1", "K"}},
      {"phone", {"F", "OW1", "N"}},
      {"theme", {"TH", "IY1", "M"}},
      {"night", {"N", "AY1", "T"}},
      {"knight", {"N", "AY1", "T"}},
      {"happy", {"HH", "AE1", "P", "IY0"}},
      {"yellow", {"Y", "EH1", "L", "OW0"}},
      {"cycle", {"S", "IH1", "K", "L"}},
      {"frabjous", {"F", "R", "AE1", "B", "JH", "AW0", "S"}},
      {"aa", {"AE1", "AE0"}},
      {"e", {"EH1"}},
      {"be", {"B", "EH1"}},
      {"y", {"Y"}},
      {"shh", {"SH", "HH"}},
      {"box", {"B", "AA1", "K", "S"}},
      {"o'grady", {"AA1", "G", "R", "AE0", "D", "IY0"}},
      {"xxx", {"K", "S", "K", "S"}},
      {"wrack", {"R", "AE1", "K"}},
      {"\xd0\xbc\xd0\xb8\xd1\x80", {}},  // Cyrillic
      {"", {}},
      {"42", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sound_out(c.word), c.symbols) << c.word;
}

TEST(IpaToIds, Table) {
  // The ^ entry opens the sequence, $ closes it and _ is the padding; the two maps below leave out
  // the padding or the ends.
  const PhonemeMap full = {{U'^', 1}, {U'$', 2}, {U'_', 0},  {U'h', 20},  {U'ə', 59},
                           {U'l', 24}, {U'ˈ', 120}, {U'o', 27}, {U'ʊ', 100}};
  PhonemeMap no_pad = full, no_ends = full;
  no_pad.erase(U'_');
  no_ends.erase(U'^');
  no_ends.erase(U'$');
  using Ids = std::vector<std::int64_t>;
  // Padding 0 follows each of the six symbols but not the opening 1.
  EXPECT_EQ(ipa_to_ids("həlˈoʊ", full), (Ids{1, 20, 0, 59, 0, 24, 0, 120, 0, 27, 0, 100, 0, 2}));
  // The space isn't in the map, so it is skipped together with its padding.
  EXPECT_EQ(ipa_to_ids("hə lo", full), (Ids{1, 20, 0, 59, 0, 24, 0, 27, 0, 2}));
  EXPECT_EQ(ipa_to_ids("", full), (Ids{1, 2}));
  EXPECT_EQ(ipa_to_ids("həlˈoʊ", no_pad), (Ids{1, 20, 59, 24, 120, 27, 100, 2}));
  EXPECT_EQ(ipa_to_ids("hə", no_ends), (Ids{20, 0, 59, 0}));
  EXPECT_EQ(ipa_to_ids("həlˈoʊ", {}), Ids{});
}

TEST(Prepare, TypographyAndWhiteSpace) {
  // The ellipsis becomes a full stop, the dash a comma, and curly quotes plain ones. The
  // apostrophe matters because to_ipa splits a word at the typographic one. Runs of white space
  // shrink to one space and the ends are trimmed.
  EXPECT_EQ(prepare("  Wait\xe2\x80\xa6 \xe2\x80\x9cyes\xe2\x80\x9d \xe2\x80\x94 don\xe2\x80\x99t\n\tgo  "),
            "Wait. \"yes\" , don't go");
  // The literal is in two parts because a hex escape takes in all the hex digits that follow, b
  // included.
  EXPECT_EQ(prepare("a\xe2\x80\x93" "b"), "a,b");
  EXPECT_EQ(prepare("\xc2\xa0\xe3\x80\x80"), "");
  EXPECT_TRUE(vernaco::commands::speech::has_words("\xd9\xa3"));  // an Arabic-Indic digit
  EXPECT_FALSE(vernaco::commands::speech::has_words("?! ... \"\""));
}

TEST(Pcm, ClampScaleTruncate) {
  // Values are limited to -1 and 1, multiplied by 32767 and cut toward zero, so 0.5 gives 16383.5
  // and then 16383. NaN becomes 0.
  const float in[] = {1.5f, -1.5f, 0.5f, std::nanf(""), -0.5f, 0.0f};
  std::string out;
  vernaco::commands::speech::append_pcm16(out, in, 6);
  ASSERT_EQ(out.size(), 12u);
  const auto at = [&](int i) {
    // Low byte first. Going through uint8_t keeps a low byte above 127 from being sign-extended
    // over the high one.
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(out[2 * i]) | (static_cast<std::uint8_t>(out[2 * i + 1]) << 8));
  };
  EXPECT_EQ(at(0), 32767);
  EXPECT_EQ(at(1), -32767);
  EXPECT_EQ(at(2), 16383);
  EXPECT_EQ(at(3), 0);
  EXPECT_EQ(at(4), -16383);
  EXPECT_EQ(at(5), 0);
}

}  // namespace g2p_test
