// pgp2gpg's pure pieces: the command lines it accepts, the gpg command lines it makes, how it
// judges what gpg did, and the checks it makes on texts and key files. No gpg runs here.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "adapter/armour.h"
#include "adapter/gpg_arguments.h"
#include "adapter/gpg_status.h"
#include "adapter/key_packets.h"
#include "adapter/request.h"
#include "adapter/signed_text.h"
#include "adapter/text_checks.h"
#include "platform/descriptor.h"
#include "tests/harness/armour.h"
#include "tests/harness/test_files.h"

namespace {

using Args = std::vector<std::string>;

TEST(ParseRequest, KnowsTheFormsMarsealIssues) {
  struct Case {
    Args arguments;
    Action action;
    std::string input, output, ring, user_id;
  } cases[] = {
      {{"-ea", "+force", "m", "-o", "m"}, Action::Encrypt, "m", "m", "", ""},
      {{"-sea", "+force", "/a b/m", "-o", "/a b/m"},
       Action::SignEncrypt,
       "/a b/m",
       "/a b/m",
       "",
       ""},
      {{"-sta", "+clearsig=on", "pgptemp.txt"},
       Action::ClearSign,
       "pgptemp.txt",
       "pgptemp.asc",
       "",
       ""},
      {{"-sta", "+clearsig=on", "dir.d/text"},
       Action::ClearSign,
       "dir.d/text",
       "dir.d/text.asc",
       "",
       ""},
      // A name of one letter has its extension too; a dot that begins a name is no extension's.
      {{"-sta", "+clearsig=on", "d/t.txt"}, Action::ClearSign, "d/t.txt", "d/t.asc", "", ""},
      {{"-sta", "+clearsig=on", "t.txt"}, Action::ClearSign, "t.txt", "t.asc", "", ""},
      {{"-sta", "+clearsig=on", "d/.t"}, Action::ClearSign, "d/.t", "d/.t.asc", "", ""},
      {{"-w", "m"}, Action::Wipe, "m", "", "", ""},
      {{"+force", "marseal.tmp", "m"}, Action::Decrypt, "marseal.tmp", "m", "", ""},
      {{"-ka", "marseal.tmp", "ring"}, Action::AddKeys, "marseal.tmp", "", "ring", ""},
      {{"-kxa", "John Smith", "tmpring", "ring"},
       Action::ExtractKey,
       "",
       "tmpring.asc",
       "ring",
       "John Smith"},
      {{"-kxa", "John", "Smith", "tmpring", "ring"},
       Action::ExtractKey,
       "",
       "tmpring.asc",
       "ring",
       "John Smith"},
      {{"-kxa", "Pat", "key.txt"}, Action::ExtractKey, "", "key.txt", "", "Pat"},
      {{"-kxa", "Pat"}, Action::ExtractKey, "", "", "", "Pat"},
      {{"-kxa"}, Action::ExtractKey, "", "", "", ""},
      {{}, Action::Usage, "", "", "", ""},
      {{"-ea", "+force", "a", "-o", "b"}, Action::Usage, "", "", "", ""},
      {{"-ea", "a", "-o", "a"}, Action::Usage, "", "", "", ""},
      {{"-sta +clearsig=on", "pgptemp.txt"}, Action::Usage, "", "", "", ""},
      {{"-w"}, Action::Usage, "", "", "", ""},
      {{"+force", "only"}, Action::Usage, "", "", "", ""},
      {{"-ka", "work"}, Action::Usage, "", "", "", ""},
      // An empty argument names no file.
      {{"+force", "", "m"}, Action::Usage, "", "", "", ""},
      {{"+force", "marseal.tmp", ""}, Action::Usage, "", "", "", ""},
      {{"-ka", "", "ring"}, Action::Usage, "", "", "", ""},
      {{"-w", ""}, Action::Usage, "", "", "", ""},
      {{"-w", "m", "n"}, Action::Usage, "", "", "", ""},
      {{"+force", "marseal.tmp", "m", "n"}, Action::Usage, "", "", "", ""},
      {{"-sta", "+clearsig=on", "pgptemp.txt", "n"}, Action::Usage, "", "", "", ""},
      // A clear signature, of a text that is named.
      {{"-sta", "+clearsig=off", "pgptemp.txt"}, Action::Usage, "", "", "", ""},
      {{"-sta", "+clearsig=on", ""}, Action::Usage, "", "", "", ""},
      {{"-ka", "marseal.tmp", "ring", "n"}, Action::Usage, "", "", "", ""},
      {{"-kv", "Pat", "ring", "n"}, Action::Usage, "", "", "", ""},
      {{"-kg"}, Action::Usage, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const Request r = parse_request(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(r.action, c.action) << shown;
    if (c.action == Action::Usage) continue;
    EXPECT_EQ(r.input, c.input) << shown;
    EXPECT_EQ(r.output, c.output) << shown;
    EXPECT_EQ(r.key_ring, c.ring) << shown;
    EXPECT_EQ(r.user_id, c.user_id) << shown;
  }
}

TEST(Usage, NamesEveryForm) {
  EXPECT_STREQ(USAGE,
               "usage: pgp2gpg -ea +force MESSAGE -o MESSAGE [USERID...]\n"
               "                                                 encrypt MESSAGE in place\n"
               "       pgp2gpg -sea +force MESSAGE -o MESSAGE [USERID...]\n"
               "                                                 sign and encrypt MESSAGE in "
               "place\n"
               "       pgp2gpg -sta +clearsig=on FILE.txt        clear-sign FILE.txt into "
               "FILE.asc\n"
               "       pgp2gpg -w MESSAGE                        wipe MESSAGE\n"
               "       pgp2gpg +force WORKFILE MESSAGE           decrypt or check WORKFILE into "
               "MESSAGE\n"
               "       pgp2gpg -ka WORKFILE RING                 add the keys in WORKFILE to RING\n"
               "       pgp2gpg -kxa [USERID [KEYFILE [RING]]]    extract the key of USERID into "
               "KEYFILE.asc\n"
               "       pgp2gpg -kv USERID [RING]                 list the keys of USERID that can "
               "encrypt;\n"
               "                                                 RING secring.pgp: the user's own "
               "keys\n");
}

TEST(ParseRequest, TakesRecipientsAfterTheFileAndKeyViewsOfEitherRing) {
  const struct {
    Args arguments;
    Action action;
    Args recipients;
    std::string user_id, ring;
    bool secret_keys;
  } cases[] = {
      {{"-ea", "+force", "m", "-o", "m", "<bob@x.org>", "<carol@x.org>"},
       Action::Encrypt,
       {"<bob@x.org>", "<carol@x.org>"},
       "",
       "",
       false},
      {{"-sea", "+force", "m", "-o", "m", "-o"}, Action::SignEncrypt, {"-o"}, "", "", false},
      {{"-ea", "+force", "m", "-o", "m", ""}, Action::Usage, {}, "", "", false},
      {{"-kv", "<bob@x.org>"}, Action::ViewKeys, {}, "<bob@x.org>", "", false},
      {{"-kv", "<bob@x.org>", "/r/pubring.kbx"},
       Action::ViewKeys,
       {},
       "<bob@x.org>",
       "/r/pubring.kbx",
       false},
      {{"-kv", "<me@x.org>", "secring.pgp"}, Action::ViewKeys, {}, "<me@x.org>", "", true},
      {{"-kv", "<me@x.org>", "/home/me/.pgp/secring.pgp"},
       Action::ViewKeys,
       {},
       "<me@x.org>",
       "",
       true},
      {{"-kv", "<me@x.org>", "my-secring.pgp"},
       Action::ViewKeys,
       {},
       "<me@x.org>",
       "my-secring.pgp",
       false},
      {{"-kv"}, Action::Usage, {}, "", "", false},
      {{"-kv", ""}, Action::Usage, {}, "", "", false},
      {{"-kv", "a", "b", "c"}, Action::Usage, {}, "", "", false},
  };
  for (const auto& c : cases) {
    const Request r = parse_request(c.arguments);
    const std::string shown = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(r.action, c.action) << shown;
    if (c.action == Action::Usage) continue;
    EXPECT_EQ(r.recipients, c.recipients) << shown;
    EXPECT_EQ(r.user_id, c.user_id) << shown;
    EXPECT_EQ(r.key_ring, c.ring) << shown;
    EXPECT_EQ(r.secret_keys, c.secret_keys) << shown;
  }
}

TEST(ListKeysArguments, AskForPublicOrSecretKeysOfTheRingNamed) {
  EXPECT_EQ(
      list_keys_arguments(parse_request({"-kv", "<a@x>", "/r/ring.kbx"})),
      (Args{"--batch", "--with-colons", "--fixed-list-mode", "--trust-model", "always",
            "--no-default-keyring", "--keyring", "/r/ring.kbx", "--list-keys", "--", "<a@x>"}));
  EXPECT_EQ(list_keys_arguments(parse_request({"-kv", "<a@x>", "secring.pgp"})),
            (Args{"--batch", "--with-colons", "--fixed-list-mode", "--trust-model", "always",
                  "--list-secret-keys", "--", "<a@x>"}));
}

TEST(ListedKeys, TellWhichKeysCanEncrypt) {
  // As gpg 2.2 lists them with --with-colons --fixed-list-mode.
  const std::string colons =
      "tru::1:1700000000:0:3:1:5\n"
      "pub:u:255:22:1111222233334444:1700000000:::u:::scESC::::::ed25519:::0:\n"
      "fpr:::::::::AAAA1111222233334444:\n"
      "uid:u::::1700000000::H1::Bob <bob@x.org>::::::::::0:\n"
      "sub:u:255:18:5555666677778888:1700000000::::::e::::::cv25519::\n"
      "fpr:::::::::BBBB5555666677778888:\n"
      "pub:e:255:22:9999000011112222:1600000000:1650000000::u:::sc::::::ed25519:::0:\n"
      "fpr:::::::::CCCC9999000011112222:\n"
      "uid:e::::1600000000::H2::Bob old <bob@x.org>::::::::::0:\n"
      "pub:-:255:22:3333444455556666:1700000000:::-:::scSC::::::ed25519:::0:\n"
      "fpr:::::::::DDDD3333444455556666:\n"
      "uid:-::::1700000000::H3::Bob signing only <bob@x.org>::::::::::0:\n"
      "sec:u:255:22:7777888899990000:1700000000:::u:::scESC:::+:::ed25519:::0:\n"
      "fpr:::::::::EEEE7777888899990000:\n"
      "uid:u::::1700000000::H4::Me\\x3a at home\\x5c <me@x.org>::::::::::0:\n"
      "ssb:u:255:18:1212343456567878:1700000000::::::e:::+:::cv25519::\n"
      "pub:r:255:22:4444555566667777:1700000000:::-:::sc::::::ed25519:::0:\n"
      "uid:r::::1700000000::H5::Bob revoked <bob@x.org>::::::::::0:\n"
      "sub:r:255:18:9898767654543232:1700000000::::::e::::::cv25519::\n"
      "fpr:::::::::FFFF9898767654543232:\n"
      "pub:-:255:22:8888999900001111:1700000000:::u:::scESCD::::::ed25519:::0:\n"
      "uid:-::::1700000000::H6::Bob disabled <bob@x.org>::::::::::0:\n"
      // Expired, revoked, invalid or disabled, a key is no use whatever its capabilities say.
      "pub:e:255:22:1010101010101010:1600000000:1650000000::u:::scESC::::::ed25519:::0:\n"
      "pub:r:255:22:2020202020202020:1700000000:::u:::scESC::::::ed25519:::0:\n"
      "pub:i:255:22:3030303030303030:1700000000:::u:::scESC::::::ed25519:::0:\n"
      "pub:d:255:22:4040404040404040:1700000000:::u:::scESC::::::ed25519:::0:\n";
  const std::vector<ListedKey> keys = listed_keys(colons);
  ASSERT_EQ(keys.size(), 10u);
  const struct {
    const char* key_id;
    const char* fingerprint;
    bool can_encrypt;
  } expected[] = {
      {"1111222233334444", "AAAA1111222233334444", true},
      {"9999000011112222", "CCCC9999000011112222", false},  // expired
      {"3333444455556666", "DDDD3333444455556666", false},  // signs only
      {"7777888899990000", "EEEE7777888899990000", true},   // a secret key of one's own
      {"4444555566667777", "", false},  // revoked: no fingerprint, a subkey's is not its own
      {"8888999900001111", "", false},  // disabled, as gpg 2.2 marks it
      {"1010101010101010", "", false},
      {"2020202020202020", "", false},
      {"3030303030303030", "", false},
      {"4040404040404040", "", false},
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].key_id, expected[i].key_id);
    EXPECT_EQ(keys[i].fingerprint, expected[i].fingerprint);
    EXPECT_EQ(keys[i].can_encrypt(), expected[i].can_encrypt) << expected[i].key_id;
  }
  EXPECT_EQ(keys[0].user_id, "Bob <bob@x.org>");
  EXPECT_EQ(keys[3].user_id, "Me: at home\\ <me@x.org>") << "as --with-colons escapes it";
  // An escape is its two hex digits, whatever follows them.
  EXPECT_EQ(listed_keys("pub:u:255:22:1111222233334444:1700000000:::u:::scESC::::::ed25519:::0:\n"
                        "uid:u::::1700000000::H1::Ann\\x3abe <ann@x.org>::::::::::0:\n")
                .at(0)
                .user_id,
            "Ann:be <ann@x.org>");
  // And one at the very end of the user ID.
  EXPECT_EQ(listed_keys("pub:u:255:22:1111222233334444:1700000000:::u:::scESC::::::ed25519:::0:\n"
                        "uid:u::::1700000000::H1::Ann\\x3a::::::::::0:\n")
                .at(0)
                .user_id,
            "Ann:");
}

TEST(GpgArguments, CarryOutEachForm) {
  const struct {
    Args arguments;
    std::string output;
    Args expected;
  } cases[] = {
      {{"-ea", "+force", "m", "-o", "m"},
       "-",
       {"--status-fd", "3", "--auto-key-locate", "local", "--armor", "--yes", "--output", "-",
        "--encrypt", "--", "m"}},
      {{"-sea", "+force", "m", "-o", "m"},
       "-",
       {"--status-fd", "3", "--auto-key-locate", "local", "--armor", "--yes", "--output", "-",
        "--sign", "--encrypt", "--", "m"}},
      {{"-sta", "+clearsig=on", "pgptemp.txt"},
       "-",
       {"--status-fd", "3", "--yes", "--output", "-", "--clearsign", "--", "pgptemp.txt"}},
      {{"+force", "marseal.tmp", "m"},
       "-",
       {"--status-fd", "3", "--yes", "--output", "-", "--decrypt", "--", "marseal.tmp"}},
      {{"-ka", "marseal.tmp", "/r/ring.kbx"},
       "",
       {"--status-fd", "3", "--no-default-keyring", "--keyring", "/r/ring.kbx", "--no-armor",
        "--import"}},
      {{"-kxa", "Pat Doe", "tmpring", "/r/ring.kbx"},
       "./.pgp2gpg-X",
       {"--status-fd", "3", "--no-default-keyring", "--keyring", "/r/ring.kbx", "--armor", "--yes",
        "--output", "./.pgp2gpg-X", "--export", "--", "Pat Doe"}},
      // Recipients named after the file: gpg asks for none.
      {{"-sea", "+force", "m", "-o", "m", "<bob@x.org>", "<carol@x.org>"},
       "-",
       {"--status-fd", "3", "--auto-key-locate", "local", "--armor", "--yes", "--output", "-",
        "--recipient", "<bob@x.org>", "--recipient", "<carol@x.org>", "--sign", "--encrypt", "--",
        "m"}},
      // Paths that would read as options go as ./PATH, wherever they stand.
      {{"-ea", "+force", "-x", "-o", "-x"},
       "-",
       {"--status-fd", "3", "--auto-key-locate", "local", "--armor", "--yes", "--output", "-",
        "--encrypt", "--", "./-x"}},
      {{"-ka", "+vi", "-ring"},
       "",
       {"--status-fd", "3", "--no-default-keyring", "--keyring", "./-ring", "--no-armor",
        "--import"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gpg_arguments(parse_request(c.arguments), c.output, 3), c.expected)
        << ::testing::PrintToString(c.arguments);
}

// Status lines as gpg writes them, for the verdict table.
const std::string ENCRYPTED = "[GNUPG:] BEGIN_ENCRYPTION 2 9\n[GNUPG:] END_ENCRYPTION\n";
const std::string SIGNED_ENCRYPTED =
    "[GNUPG:] BEGIN_SIGNING H10\n[GNUPG:] SIG_CREATED S 22 10 00 1 F\n" + ENCRYPTED;
const std::string DECRYPTED =
    "[GNUPG:] ENC_TO F2D6 18 0\n[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] PLAINTEXT 62 0 t\n"
    "[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] GOODMDC\n[GNUPG:] END_DECRYPTION\n";
const std::string GOOD_SIGNATURE =
    "[GNUPG:] PLAINTEXT 74 0\n[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 960D Alice <alice@example.org>\n";
const std::string UNKNOWN_SIGNER =
    "[GNUPG:] PLAINTEXT 74 0\n[GNUPG:] NEWSIG\n[GNUPG:] ERRSIG 558D 22 8 01 1 9 0E6B\n"
    "[GNUPG:] NO_PUBKEY 558D\n";
const std::string BAD_SIGNATURE = "[GNUPG:] BADSIG 960D538A Alice <alice@example.org>\n";
const std::string EXPORTED_ONE = "[GNUPG:] EXPORTED 5ABC363115681FB67B9AC22D809B3D13C50C1DF9\n";
const std::string EXPORTED_ANOTHER = "[GNUPG:] EXPORTED 344E6D5AC11D6C7CA4F9284ED93E4A4FDFB1F44D\n";

TEST(Judge, TakesAResultOnlyWhenGpgsStatusAndItsLinesAgree) {
  const struct {
    const char* what;
    Action action;
    std::string lines;
    bool exited;
    int exit_code;
    long size;
    bool install;
    int exit;
    const char* message_part;
  } cases[] = {
      {"encrypted", Action::Encrypt, ENCRYPTED, true, 0, 500, true, 0, ""},
      {"encrypted, gpg failed after all", Action::Encrypt, ENCRYPTED, true, 2, 500, false, 21,
       "Encryption failed"},
      {"encrypted to nothing", Action::Encrypt, ENCRYPTED, true, 0, 0, false, 21, ""},
      {"encrypted to a single byte", Action::Encrypt, ENCRYPTED, true, 0, 1, true, 0, ""},
      // The status text's end is a line's end too: a keyword with nothing after it counts.
      {"encrypted, the last status line without its line end", Action::Encrypt,
       "[GNUPG:] BEGIN_ENCRYPTION 2 9\n[GNUPG:] END_ENCRYPTION", true, 0, 500, true, 0, ""},
      {"unknown recipient", Action::Encrypt, "[GNUPG:] INV_RECP 1 nobody\n", true, 2, 0, false, 11,
       "recipient's key was not found"},
      {"signed and encrypted", Action::SignEncrypt, SIGNED_ENCRYPTED, true, 0, 500, true, 0, ""},
      {"wrong pass phrase for S", Action::SignEncrypt,
       "[GNUPG:] BEGIN_SIGNING H10\n[GNUPG:] BEGIN_ENCRYPTION 2 9\n"
       "[GNUPG:] FAILURE sign-encrypt 67108875\n",
       true, 2, 0, false, 20, "could not be signed"},
      {"S encrypted but unsigned", Action::SignEncrypt, ENCRYPTED, true, 0, 500, false, 20, ""},
      {"clear-signed", Action::ClearSign, "[GNUPG:] SIG_CREATED C 22 8 01 1 F\n", true, 0, 300,
       true, 0, ""},
      {"clear-signed into a single byte", Action::ClearSign, "[GNUPG:] SIG_CREATED C 22 8 01 1 F\n",
       true, 0, 1, true, 0, ""},
      {"clear-signed into nothing", Action::ClearSign, "[GNUPG:] SIG_CREATED C 22 8 01 1 F\n", true,
       0, 0, false, 20, "could not be signed"},
      {"clear-sign, wrong pass phrase", Action::ClearSign, "[GNUPG:] FAILURE sign 67108875\n", true,
       2, 0, false, 20, "could not be signed"},
      {"decrypted", Action::Decrypt, DECRYPTED, true, 0, 13, true, 0, ""},
      {"decrypted onto a full disk", Action::Decrypt, DECRYPTED, true, 2, 13, false, 32,
       "did not finish"},
      {"good signature", Action::Decrypt, GOOD_SIGNATURE, true, 0, 13, true, 0, ""},
      {"good signature, gpg failed after all", Action::Decrypt, GOOD_SIGNATURE, true, 2, 13, false,
       32, ""},
      {"signer unknown", Action::Decrypt, UNKNOWN_SIGNER, true, 2, 13, true, 30,
       "signer's key is not on the key ring"},
      {"signer unknown and a failure besides", Action::Decrypt,
       UNKNOWN_SIGNER + "[GNUPG:] FAILURE decrypt 1\n", true, 2, 13, false, 32, ""},
      {"encrypted, signer unknown", Action::Decrypt,
       DECRYPTED + "[GNUPG:] ERRSIG 558D 22 10 00 1 9 0E6B\n[GNUPG:] NO_PUBKEY 558D\n", true, 2, 13,
       true, 30, "signature could not be checked"},
      {"bad signature", Action::Decrypt, "[GNUPG:] PLAINTEXT 74 0\n" + BAD_SIGNATURE, true, 1, 13,
       false, 30, "BAD signature from Alice <alice@example.org> (key 960D538A)"},
      {"bad signature beside an unknown signer", Action::Decrypt, UNKNOWN_SIGNER + BAD_SIGNATURE,
       true, 2, 13, false, 30, "BAD signature from Alice"},
      {"encrypted with a bad signature", Action::Decrypt, DECRYPTED + BAD_SIGNATURE, true, 1, 13,
       false, 30, "BAD signature"},
      {"bad signature beside a good one", Action::Decrypt, GOOD_SIGNATURE + BAD_SIGNATURE, true, 1,
       13, false, 30, "BAD signature"},
      {"for someone else", Action::Decrypt,
       "[GNUPG:] ENC_TO 11 18 0\n[GNUPG:] NO_SECKEY 11\n[GNUPG:] DECRYPTION_FAILED\n", true, 2, 0,
       false, 32, "Decryption failed"},
      {"integrity check failed", Action::Decrypt,
       "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] PLAINTEXT 62 0 t\n[GNUPG:] BADMDC\n", true, 2, 13,
       false, 32, ""},
      {"integrity check failed, gpg content all the same", Action::Decrypt,
       DECRYPTED + "[GNUPG:] BADMDC\n", true, 0, 13, false, 32, "Decryption failed"},
      {"decrypted without saying it went well", Action::Decrypt,
       "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] PLAINTEXT 62 0 t\n[GNUPG:] END_DECRYPTION\n", true, 0,
       13, false, 32, "Decryption failed"},
      {"truncated", Action::Decrypt, "[GNUPG:] ENC_TO F2D6 18 0\n[GNUPG:] NODATA 1\n", true, 2, 0,
       false, 1, "No PGP message found"},
      {"no PGP data", Action::Decrypt, "[GNUPG:] NODATA 1\n", true, 2, 0, false, 1, ""},
      // A keyword is the whole word: PLAINTEXT_LENGTH is no PLAINTEXT.
      {"no PGP data, a longer keyword that begins as another", Action::Decrypt,
       "[GNUPG:] PLAINTEXT_LENGTH 62\n[GNUPG:] NODATA 1\n", true, 2, 0, false, 1,
       "No PGP message found"},
      {"keys imported", Action::AddKeys, "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0\n",
       true, 0, 0, false, 0, ""},
      {"keys already on the ring", Action::AddKeys,
       "[GNUPG:] IMPORT_RES 1 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n", true, 0, 0, false, 0, ""},
      {"keys imported, gpg failed after all", Action::AddKeys,
       "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0\n", true, 2, 0, false, 12, ""},
      {"no keys", Action::AddKeys,
       "[GNUPG:] NODATA 1\n[GNUPG:] IMPORT_RES 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", true, 2, 0, false,
       1, "No keys found"},
      {"a count that does not fit", Action::AddKeys,
       "[GNUPG:] IMPORT_RES 0 0 18446744073709551617 0 0\n", true, 0, 0, false, 12, ""},
      {"key extracted", Action::ExtractKey, EXPORTED_ONE, true, 0, 900, true, 0, ""},
      {"key extracted, among gpg's other lines", Action::ExtractKey,
       "[GNUPG:] KEY_CONSIDERED 5ABC363115681FB67B9AC22D809B3D13C50C1DF9 0\n"
       "[GNUPG:] KEY_CONSIDERED 5ABC363115681FB67B9AC22D809B3D13C50C1DF9 0\n" +
           EXPORTED_ONE + "[GNUPG:] EXPORT_RES 1 0 1\n",
       true, 0, 900, true, 0, ""},
      {"two keys exported", Action::ExtractKey, EXPORTED_ONE + EXPORTED_ANOTHER, true, 0, 1800,
       false, 1, "matches 2 keys; no key was extracted"},
      {"key extracted into a single byte", Action::ExtractKey, EXPORTED_ONE, true, 0, 1, true, 0,
       ""},
      {"key extracted into nothing", Action::ExtractKey, EXPORTED_ONE, true, 0, 0, false, 13, ""},
      {"key not found", Action::ExtractKey, "[GNUPG:] EXPORT_RES 0 0 0\n", true, 0, 0, false, 1,
       "Key not found"},
      {"output that gpg does not count as a key", Action::ExtractKey, "[GNUPG:] EXPORT_RES 0 0 0\n",
       true, 0, 900, false, 1, "Key not found"},
      {"extract failed", Action::ExtractKey, "", true, 2, 0, false, 13, ""},
      {"one key exported, gpg failed after all", Action::ExtractKey, EXPORTED_ONE, true, 2, 900,
       false, 13, ""},
      {"gpg killed", Action::Decrypt, DECRYPTED, false, -1, 13, false, 6, "interrupted"},
  };
  for (const auto& c : cases) {
    const Verdict v = judge(c.action, c.lines, c.exited, c.exit_code, c.size);
    EXPECT_EQ(v.install, c.install) << c.what;
    EXPECT_EQ(v.exit, c.exit) << c.what;
    EXPECT_NE(v.message.find(c.message_part), std::string::npos) << c.what << ": " << v.message;
  }
}

TEST(ImportResult, ReadsTheCountsOrNothing) {
  const struct {
    const char* lines;
    std::vector<long> numbers;
  } cases[] = {
      {"[GNUPG:] IMPORT_RES 1 0 1 0 0 0\n", {1, 0, 1, 0, 0, 0}},
      {"[GNUPG:] IMPORTED x\n[GNUPG:] IMPORT_RES 3 0 0 0 3", {3, 0, 0, 0, 3}},
      {"[GNUPG:] IMPORT_RES 0 0 18446744073709551617 0 0\n", {}},
      {"[GNUPG:] IMPORT_RES 0 0 9223372036854775807 0\n", {0, 0, 9223372036854775807L, 0}},
      {"[GNUPG:] IMPORT_RES 0 -1 1\n", {}},
      {"[GNUPG:] IMPORT_RES 0 1x 1\n", {}},
      {"[GNUPG:] IMPORT_RES 0 1: 1\n", {}},
      {"no status at all\n", {}},
      {"x[GNUPG:] IMPORT_RES 1 0 1\n", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import_result(c.lines), c.numbers) << c.lines;
}

// The throwaway home's import decides whether anything goes on to the ring.
TEST(SandboxImport, GoesOnOnlyWithPublicKeysAndNoSecretOne) {
  const struct {
    const char* what;
    const char* lines;
    bool exited;
    int exit_code;
    bool install;
    int exit;
    const char* message_part;
  } cases[] = {
      {"a public key", "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0\n", true, 0, true, 0, ""},
      {"a public key read and passed on, not stored",
       "[GNUPG:] IMPORT_RES 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", true, 0, true, 0, ""},
      // The fields after the secret keys' three count keys skipped or not imported, none secret.
      {"a public key, a new one skipped and one not imported",
       "[GNUPG:] IMPORT_RES 3 0 1 0 0 0 0 0 0 0 0 0 1 1 0\n", true, 0, true, 0, ""},
      {"a secret key read (no agent to keep it)",
       "[GNUPG:] IMPORT_RES 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0\n", true, 2, false, 12,
       "work holds a secret key: only public keys are added; nothing was added."},
      {"a secret key, gpg content all the same",
       "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 1 0 0 0 0 0\n", true, 0, false, 12, "secret key"},
      {"a secret key imported", "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 1 0 0 0 0\n", true, 0,
       false, 12, "secret key"},
      {"a secret key already there", "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 0 1 0 0 0\n", true, 0,
       false, 12, "secret key"},
      {"no keys", "[GNUPG:] NODATA 1\n[GNUPG:] IMPORT_RES 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n", true, 2,
       false, 1, "No keys found"},
      {"keys read, gpg failed", "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0\n", true, 2,
       false, 12, "could not be added"},
      {"gpg killed", "[GNUPG:] IMPORT_RES 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0\n", false, -1, false, 6,
       "interrupted"},
      {"no statistics", "", true, 0, false, 12, "could not be added"},
  };
  for (const auto& c : cases) {
    const Verdict v = judge_sandbox_import("work", c.lines, c.exited, c.exit_code);
    EXPECT_EQ(v.install, c.install) << c.what;
    EXPECT_EQ(v.exit, c.exit) << c.what;
    EXPECT_NE(v.message.find(c.message_part), std::string::npos) << c.what << ": " << v.message;
  }
}

TEST(SandboxImport, CannotReachAnAgentOrTheUsersOptionsAndStoresNothing) {
  EXPECT_EQ(sandbox_import_arguments("/tmp/pgp2gpg-1", "-work", 3),
            (std::vector<std::string>{"--homedir", "/tmp/pgp2gpg-1", "--no-options", "--batch",
                                      "--no-autostart", "--status-fd", "3", "--import-options",
                                      "import-export", "--import", "--", "./-work"}));
}

// The packets that go on to the ring: any secret part, or a stream that cannot be read as
// whole packets, stops them; only the parts of public keys are read as plainly public. Headers
// as RFC 4880 writes them, new format and old.
TEST(KeyPackets, AnySecretPartOrAnUnreadableStreamStopsTheKeys) {
  const std::string abc = "abc";
  constexpr KeyPackets PUBLIC = KeyPackets::PublicOnly, SECRET = KeyPackets::Secret,
                       OTHER = KeyPackets::Other;
  const struct {
    const char* what;
    std::string packets;
    bool stopped;
    KeyPackets read;
  } cases[] = {
      {"nothing", "", false, OTHER},
      {"a public key, new format", "\xC6\x03" + abc, false, PUBLIC},
      {"a public key, old format, 2-byte length", std::string("\x99\x00\x03", 3) + abc, false,
       PUBLIC},
      {"a public key, old format, 1-byte length", "\x98\x03" + abc, false, PUBLIC},
      {"a public key, old format, 4-byte length", std::string("\x9A\x00\x00\x00\x03", 5) + abc,
       false, PUBLIC},
      {"a public key, 2-byte new length", std::string("\xC6\xC0\x00", 3) + std::string(192, 'k'),
       false, PUBLIC},
      {"a public key, 5-byte new length", std::string("\xC6\xFF\x00\x00\x00\x03", 6) + abc, false,
       PUBLIC},
      {"a public key, a 5-byte length with each of its bytes",
       std::string("\xC6\xFF\x01\x02\x03\x04", 6) + std::string(0x01020304, 'k'), false, PUBLIC},
      {"public key, user ID, signature, subkey",
       "\xC6\x01k\xCD\x02id\xC2\x01s" + std::string("\xCE\x01k"), false, PUBLIC},
      {"a user attribute and a trust packet", "\xC6\x01k\xD1\x01p\xCC\x01t", false, PUBLIC},
      {"an empty user ID last, old format", std::string("\xC6\x01k\xB4\x00", 5), false, PUBLIC},
      {"a secret key, new format", "\xC5\x01k", true, SECRET},
      {"a secret key, old format", std::string("\x95\x00\x01", 3) + "k", true, SECRET},
      {"a secret subkey, new format", "\xC7\x01k", true, SECRET},
      {"a secret subkey, old format", "\x9C\x01k", true, SECRET},
      {"a secret subkey after a public key", "\xC6\x01k\xC7\x01k", true, SECRET},
      {"a secret key cut short", "\xC5\x09k", true, SECRET},
      // Its header whole, nothing after: the tag is read, and it is a secret key's.
      {"a secret key cut short after a 2-byte length", std::string("\xC5\xC0\x00", 3), true,
       SECRET},
      {"a secret key cut short after a 5-byte length", std::string("\xC5\xFF\x00\x00\x01\x00", 6),
       true, SECRET},
      {"cut short", "\xC6\x05" + abc, true, OTHER},
      {"a length cut short", "\xC6\xC0", true, OTHER},
      {"a new header with no length after it", "\xC6\x01k\xCD", true, OTHER},
      {"a 5-byte length cut short", "\xC6\xFF\x00\x00", true, OTHER},
      {"a 5-byte length one byte short", std::string("\xC6\xFF\x00\x00\x00", 5), true, OTHER},
      {"a 2-byte length one byte short, after a packet", "\xC6\x01k\xCD\xC0", true, OTHER},
      {"a partial length", "\xC6\xE1" + abc, true, OTHER},
      // 223 is the last first byte of a 2-byte length, 224 the first of a partial one.
      {"the longest 2-byte length's first byte",
       "\xC6\xDF" + std::string(1, '\0') + std::string(31 * 256 + 192, 'k'), false, PUBLIC},
      {"the lowest partial length, whose bytes would read as a 2-byte length",
       "\xC6\xE0" + std::string(1, '\0') + std::string(32 * 256 + 192, 'k'), true, OTHER},
      {"an old length to the end", "\x9B" + abc, true, OTHER},
      {"an old length to the end, whose bytes would read as a length",
       std::string("\x9B\x00\x00\x00\x02xy", 7), true, OTHER},
      {"no packet header", "-----BEGIN PGP PUBLIC KEY BLOCK-----", true, OTHER},
      {"an old public key header without its first bit", "\x18\x03" + abc, true, OTHER},
      // Whatever these might wrap, it is not read here.
      {"a compressed packet after a public key", "\xC6\x01k\xC8\x01z", false, OTHER},
      {"a literal data packet",
       "\xCB\x01"
       "d",
       false, OTHER},
      {"a private packet", std::string("\xFD\x01\x00", 3), false, OTHER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_hold_a_secret_key(c.packets), c.stopped) << c.what;
    EXPECT_EQ(read_key_packets(c.packets), c.read) << c.what;
  }
}

// Random streams of whole packets, each header written one of the ways RFC 4880 allows (new
// format with a 1-, 2- or 5-byte length, old format with a 1-, 2- or 4-byte one): a secret key
// or subkey among them is found wherever it stands, a stream of a public key's parts alone is
// taken, any other packet is not; cut anywhere inside a packet, no stream goes on.
std::string packet(int tag, const std::string& body, std::size_t form) {
  const std::size_t n = body.size();
  std::string header;
  if (tag < 16 && form >= 3) {
    const std::size_t bytes = form == 3 ? 1 : form == 4 ? 2 : 4;
    if (bytes == 1 && n > 0xFF) return packet(tag, body, 4);
    header += static_cast<char>(0x80 | (tag << 2) | (bytes == 1 ? 0 : bytes == 2 ? 1 : 2));
    for (std::size_t i = bytes; i > 0; --i)
      header += static_cast<char>((n >> (8 * (i - 1))) & 0xFF);
  } else {
    header += static_cast<char>(0xC0 | tag);
    const std::size_t bytes = form % 3 == 0 ? 1 : form % 3 == 1 ? 2 : 5;
    if (bytes == 1 && n < 192) {
      header += static_cast<char>(n);
    } else if (bytes <= 2 && n >= 192 && n <= 8383) {
      header += static_cast<char>(((n - 192) >> 8) + 192);
      header += static_cast<char>((n - 192) & 0xFF);
    } else {
      header += '\xFF';
      for (int i = 3; i >= 0; --i)
        header += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
  }
  return header + body;
}

TEST(KeyPackets, RandomStreamsOfWholePacketsAndCutOnes) {
  std::mt19937 random(1225);
  auto pick = [&](std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
  };
  static const int PUBLIC_PARTS[] = {6, 14, 13, 2, 12, 17};
  static const int SECRET_PARTS[] = {5, 7};
  static const int OTHERS[] = {1, 8, 11, 60};
  static const std::size_t LENGTHS[][2] = {{0, 5}, {185, 200}, {250, 260}, {8375, 8390}};
  for (int round = 0; round < 3000; ++round) {
    std::string stream;
    std::vector<std::size_t> ends;
    bool secret = false, other = false;
    const std::size_t count = 1 + pick(6);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t kind = pick(10);
      int tag = PUBLIC_PARTS[pick(std::size(PUBLIC_PARTS))];
      if (kind == 0) tag = SECRET_PARTS[pick(std::size(SECRET_PARTS))];
      if (kind == 1) tag = OTHERS[pick(std::size(OTHERS))];
      secret = secret || kind == 0;
      other = other || kind == 1;
      const std::size_t* range = LENGTHS[pick(std::size(LENGTHS))];
      const std::string body(range[0] + pick(range[1] - range[0] + 1), 'k');
      stream += packet(tag, body, pick(6));
      ends.push_back(stream.size());
    }
    const std::string what = "round " + std::to_string(round);
    EXPECT_EQ(may_hold_a_secret_key(stream), secret) << what;
    EXPECT_EQ(read_key_packets(stream), secret  ? KeyPackets::Secret
                                        : other ? KeyPackets::Other
                                                : KeyPackets::PublicOnly)
        << what;
    // Cut inside a packet: its header or its body.
    std::size_t cut = 1 + pick(stream.size() - 1);
    if (std::find(ends.begin(), ends.end(), cut) != ends.end()) continue;
    const std::string cut_short = stream.substr(0, cut);
    EXPECT_TRUE(may_hold_a_secret_key(cut_short)) << what << ", cut at " << cut;
    EXPECT_NE(read_key_packets(cut_short), KeyPackets::PublicOnly) << what << ", cut at " << cut;
  }
}

// Key blocks written as the standard says are decoded; any other shape is left to gpg.
// "xgNhYmM=" is the packet C6 03 "abc", "zQJpZA==" the packet CD 02 "id"; "T90f" and "jouF"
// their checksums.
TEST(StrictArmour, DecodesBlocksWrittenByTheStandardAndNothingElse) {
  const std::string begin = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n";
  const std::string end = "-----END PGP PUBLIC KEY BLOCK-----\n";
  const std::string abc =
                        "\xC6\x03"
                        "abc",
                    id = "\xCD\x02"
                         "id";
  // "xgFh" is C6 01 "a", "AAAA" three zero bytes.
  const std::string a_and_zeros = std::string("\xC6\x01", 2) + "a" + std::string(3, '\0');
  const std::optional<std::string> LEFT = std::nullopt;
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> packets;
  } cases[] = {
      {"a block with a checksum", begin + "\nxgNhYmM=\n=T90f\n" + end, abc},
      {"in a letter, with armour headers",
       "Hi,\nmy key:\n" + begin + "Version: 2.6.3i\nComment: see me\n\nxgNhYmM=\n=T90f\n" + end +
           "Bye\n",
       abc},
      // A header's name may hold any letter, "A" (base64's 0) and "z" too, digits and dashes.
      {"a header name of every kind of sign", begin + "Az-09: x\n\nxgNhYmM=\n=T90f\n" + end, abc},
      {"CR LF and blanks at the line ends",
       "-----BEGIN PGP PUBLIC KEY BLOCK----- \r\n\r\nxgNhYmM=\t\r\n=T90f\r\n"
       "-----END PGP PUBLIC KEY BLOCK-----\r\n",
       abc},
      {"no checksum", begin + "\nxgNhYmM=\n" + end, abc},
      {"no line end after END", begin + "\nxgNhYmM=\n=T90f\n-----END PGP PUBLIC KEY BLOCK-----",
       abc},
      {"the data over two lines", begin + "\nxgNh\nYmM=\n=T90f\n" + end, abc},
      {"two blocks",
       begin + "\nxgNhYmM=\n=T90f\n" + end + "and\n" + begin + "\nzQJpZA==\n=jouF\n" + end,
       abc + id},
      {"two blocks, only the first with a checksum",
       begin + "\nxgNhYmM=\n=T90f\n" + end + "and\n" + begin + "\nzQJpZA==\n" + end, abc + id},
      {"no block", "Hi,\nno key here.\n", LEFT},
      {"nothing", "", LEFT},
      {"a checksum that does not match", begin + "\nxgNhYmM=\n=jouF\n" + end, LEFT},
      {"a checksum that is no base64", begin + "\nxgNhYmM=\n=T9!f\n" + end, LEFT},
      {"a checksum of one byte", begin + "\nxgNhYmM=\n=TQ==\n" + end, LEFT},
      {"no blank line after BEGIN", begin + "xgNhYmM=\n=T90f\n" + end, LEFT},
      {"a header without \": \"", begin + "Version:2.6\n\nxgNhYmM=\n" + end, LEFT},
      {"a header name with a blank", begin + "Made by: me\n\nxgNhYmM=\n" + end, LEFT},
      {"a header without a name", begin + ": me\n\nxgNhYmM=\n" + end, LEFT},
      {"a header line of a name alone", begin + "Version\n\nxgNhYmM=\n" + end, LEFT},
      {"a header name with a base64 sign", begin + "Made+by: me\n\nxgNhYmM=\n" + end, LEFT},
      {"a character outside base64", begin + "\nxgNh!YmM=\n" + end, LEFT},
      {"a blank line in the data", begin + "\nxgNh\n\nYmM=\n" + end, LEFT},
      {"padding before the last line", begin + "\nzQJpZA==\nxgNhYmM=\n" + end, LEFT},
      {"padding inside a line", begin + "\nzQ=pZA==\n" + end, LEFT},
      {"three padding signs", begin + "\nxgNhA===\n" + end, LEFT},
      {"data not a multiple of four", begin + "\nxgNhYmM\n" + end, LEFT},
      {"a line of 77 characters", begin + "\n" + std::string(77, 'A') + "\n" + end, LEFT},
      {"a line after the checksum", begin + "\nxgNhYmM=\n=T90f\nAAAA\n" + end, LEFT},
      {"a line after the checksum, which the checksum takes in",
       begin + "\nxgFh\n" + checksum_line(a_and_zeros) + "\nAAAA\n" + end, LEFT},
      {"no data", begin + "\n" + end, LEFT},
      {"no END line", begin + "\nxgNhYmM=\n=T90f\n", LEFT},
      {"a BEGIN line indented", " " + begin + "\nxgNhYmM=\n" + end, LEFT},
      {"a quoted block beside a plain one", "> " + begin + begin + "\nxgNhYmM=\n" + end, LEFT},
      {"a secret key block beside",
       begin + "\nxgNhYmM=\n" + end +
           "-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nxgNhYmM=\n-----END PGP PRIVATE KEY "
           "BLOCK-----\n",
       LEFT},
      {"a second END line", begin + "\nxgNhYmM=\n" + end + end, LEFT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strict_public_key_blocks(c.text), c.packets) << c.what;
}

// Random key packets armoured as the standard allows: lines of any length up to 76 (a multiple
// of four), a checksum or none, armour headers or none, LF or CR LF. Each decodes to its bytes;
// with a checksum, a changed character, a line too long, or its padding dropped does not.
TEST(StrictArmour, DecodesWhatTheStandardWritesAndRefusesWhatItDoesNot) {
  std::mt19937 random(1225);
  auto pick = [&](std::size_t below) {
    return std::uniform_int_distribution<std::size_t>(0, below - 1)(random);
  };
  for (int round = 0; round < 3000; ++round) {
    std::string packets(1 + pick(300), '\0');
    for (char& byte : packets)
      byte = static_cast<char>(pick(256));
    const std::string data = base64(packets);
    const std::size_t width = 4 * (1 + pick(19));
    const std::string line_end = pick(2) == 0 ? "\n" : "\r\n";
    const bool with_checksum = pick(4) != 0;
    auto armoured = [&](const std::string& body, std::size_t line_width) {
      std::string text = "-----BEGIN PGP PUBLIC KEY BLOCK-----" + line_end;
      if (pick(3) == 0) text += "Version: 2.6.3i" + line_end;
      text += line_end;
      for (std::size_t at = 0; at < body.size(); at += line_width)
        text += body.substr(at, line_width) + line_end;
      if (with_checksum) text += checksum_line(packets) + line_end;
      return text + "-----END PGP PUBLIC KEY BLOCK-----" + line_end;
    };
    const std::string what = "round " + std::to_string(round) + ", " +
                             std::to_string(packets.size()) + " bytes, lines of " +
                             std::to_string(width);
    ASSERT_EQ(strict_public_key_blocks(armoured(data, width)), packets) << what;
    // Too long a line.
    if (data.size() > 76) {
      EXPECT_EQ(strict_public_key_blocks(armoured(data, 80)), std::nullopt) << what;
    }
    if (!with_checksum) continue;
    // The first character of a group of four carries six bits of the packets: changed, the
    // checksum no longer matches.
    std::string changed = data;
    const std::size_t at = 4 * pick(data.size() / 4);
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(strict_public_key_blocks(armoured(changed, width)), std::nullopt)
        << what << ", at " << at;
    if (data.back() == '=') {
      const std::string unpadded = data.substr(0, data.find('='));
      EXPECT_EQ(strict_public_key_blocks(armoured(unpadded, width)), std::nullopt) << what;
    }
  }
}

TEST(LongestLine, CountsBytesUpToEachLineFeed) {
  const struct {
    std::string text;
    std::size_t longest;
  } cases[] = {
      {"", 0}, {"abc", 3}, {"ab\nabcd\n", 4}, {"ab\r\nabc\r\n", 4}, {"one\rtwo\rthree\r", 14}};
  for (const auto& c : cases) {
    LongestLine lines;
    for (const char byte : c.text)
      lines.feed(std::string_view(&byte, 1));
    EXPECT_EQ(lines.longest(), c.longest) << c.text;
  }
}

TEST(ClearSignedBody, ShowsTheSignedTextWithDashEscapesUndone) {
  const std::string signature =
      "-----BEGIN PGP SIGNATURE-----\n\niHUE\n-----END PGP SIGNATURE-----\n";
  const struct {
    const char* what;
    std::string message;
    std::string text;
    bool whole;
  } cases[] = {
      {"two lines", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\none\ntwo\n" + signature,
       "one\ntwo", true},
      {"CR LF lines",
       "-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\none\r\ntwo\r\n" + signature,
       "one\r\ntwo\r", true},
      {"dash-escaped",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n- -one\n- From x\n" + signature,
       "-one\nFrom x", true},
      {"an empty line of text",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\na\n\nb\n" + signature, "a\n\nb", true},
      {"no signature", "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\none\n", "one", false},
      // The last line counts without its line end too.
      {"the signature line last, no line end",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\none\n-----BEGIN PGP SIGNATURE-----",
       "one", true},
      {"the text's line last, no line end",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\none\n-----BEGIN PGP SIGNATUR", "",
       false},
      {"an unescaped dash",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n-one\n" + signature, "", false},
      {"not clear-signed", "-----BEGIN PGP MESSAGE-----\n\nhQE\n", "", false},
      {"an armour header line that is no header",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash SHA256\n\none\n" + signature, "", false},
      {"a line before the armour",
       "one\n-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\none\n" + signature, "", false},
      // Lines up to 64 KiB are gpg's; a longer one is not its form.
      {"a line of 64 KiB",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + std::string(65536, 'x') + "\n" +
           signature,
       std::string(65536, 'x'), true},
      {"a line one byte past 64 KiB",
       "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + std::string(65537, 'x') + "\n" +
           signature,
       "", false},
  };
  for (const auto& c : cases) {
    ClearSignedBody body;
    std::string text;
    for (const char byte : c.message)
      body.feed(std::string_view(&byte, 1), text);
    EXPECT_EQ(body.finish(text), c.whole) << c.what;
    if (c.whole) {
      EXPECT_EQ(text, c.text) << c.what;
    }
  }
}

// A clear signature is taken only when it shows the text whole and ends as gpg ends one; the
// signature line may take the text's last line end.
TEST(ShowsTheText, OnlyWhenTheSignedMessageShowsTheWholeText) {
  const std::string head = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n";
  const std::string signature =
      "-----BEGIN PGP SIGNATURE-----\n\niHUE\n-----END PGP SIGNATURE-----\n";
  std::string long_text;
  for (int line = 0; long_text.size() < 3 * files::CHUNK_SIZE; ++line)
    long_text += "Line " + std::to_string(line) + " of a long letter.\n";
  const std::string one_read(files::CHUNK_SIZE - 1, 'a');
  const struct {
    const char* what;
    std::string text, message;
    bool shown;
  } cases[] = {
      {"the text shown", "Dear Bob,\nsigned words.\n",
       head + "Dear Bob,\nsigned words.\n" + signature, true},
      {"no last line end", "Dear Bob,\nsigned words.",
       head + "Dear Bob,\nsigned words.\n" + signature, true},
      {"dash-escaped", "-- \nMe\n", head + "- -- \nMe\n" + signature, true},
      {"no signature after the text", "Dear Bob,\n", head + "Dear Bob,\n", false},
      {"the last line lacking", "Dear Bob,\nsigned words.\n", head + "Dear Bob,\n" + signature,
       false},
      {"a line changed", "Dear Bob,\nsigned words.\n",
       head + "Dear Bob,\nsigned wordz.\n" + signature, false},
      {"more than the text", "Dear Bob,\n", head + "Dear Bob,\nP.S.\n" + signature, false},
      {"a byte more in the text", "Dear Bob,!", head + "Dear Bob,\n" + signature, false},
      {"an empty line more in the text", "Dear Bob,\n\n", head + "Dear Bob,\n" + signature, false},
      {"not clear-signed", "Dear Bob,\n", "-----BEGIN PGP MESSAGE-----\n\nhQE\n", false},
      // Texts of more than one read, the signed one and the file: read to their ends.
      {"a text of several reads", long_text, head + long_text + signature, true},
      {"a line changed past the first read", long_text,
       head + long_text.substr(0, long_text.size() - 10) + "changed.\n" + signature, false},
      // One byte left for the last read.
      {"a text a byte longer than a read", one_read + "\nx", head + one_read + "\nx\n" + signature,
       true},
  };
  TempDir temp;
  for (const auto& c : cases) {
    write_file(temp.file("text"), c.text);
    write_file(temp.file("signed"), c.message);
    const int signed_text = open(temp.file("signed").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(signed_text, 0);
    EXPECT_EQ(shows_the_text(signed_text, temp.file("text")), c.shown) << c.what;
    close(signed_text);
  }
  const int signed_text = open(temp.file("signed").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(shows_the_text(signed_text, temp.file("no such text")));
  close(signed_text);
}

}  // namespace
