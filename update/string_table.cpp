// SPDX-License-Identifier: MIT
#include "update/string_table.h"

#include "update/product.h"
#include "update/update_view.h"

namespace zmr {
namespace {

// One row of the text table: a StringId and the same text in English and in Japanese, both UTF-8
// string literals, so a row's pointers stay valid for the whole run.
struct Entry {
  // Compared against the id passed to LoadString. The scan stops at the first row that matches, so
  // only the first row with a given id can ever be returned.
  uint32_t id;
  const char* english;
  // Returned only for platform::Language::kJapanese. Every other language gets the English text.
  const char* japanese;
};

// UTF-8 texts; '\n' separates the lines of a message.
constexpr Entry kEntries[] = {
    {IDS_ABOUTBOX, "&About...", "&About..."},
    {IDS_UPGRADE, "Upgrade", "Upgrade"},
    {IDS_INITIALIZING, "Initializing...", "Initializing..."},
    {IDS_VERSION_CHECK, "Version Check...", "Version Check..."},
    {IDS_NOT_CONNECTED,
     "Printer is not connected.\nPlease check a cable connection, and turn the printer OFF and "
     "then ON, and download again.",
     "プリンターが接続されていません。\nケーブルの確認とプリンターの電源のOFF/"
     "ONを行い、再度ダウンロードを行ってください。"},
    {IDS_TWO_PRINTERS,
     "Two or more printers are connected.\nPlease connect only one printer, and download again.",
     "プリンターが２台以上接続されています。\n接続プリンターを１台にして、再度ダウンロードを行"
     "ってください。"},
    {IDS_PRINTING, "It is under printing.\nPlease end printing and download.",
     "印刷中です。\n印刷を完了して、ダウンロードを行ってください。"},
    {IDS_PRINTER_ERROR, "Printer Error.\nPlease remove an error and download again.",
     "プリンターにエラーが発生しています。\nエラーを解除して、ダウンロードを行ってください。"},
    {IDS_VERSION_FAILED,
     "Failed Version Information!\nPlease turn the printer OFF and then ON, and download again.",
     "バージョン情報が取得できません。\nプリンターの電源をOFF/"
     "ONして、再度ダウンロードを行ってください。"},
    {IDS_NEWEST_VERSION, "DATA in the printer is the newest version.",
     "現在のDATAのバージョンは最新です。"},
    {IDS_NOT_APPLICABLE, "This program is not applicable on this printer.\nDATA1(M) : %s / %04X",
     "現在のDATAはバージョンアップできません。\nDATA1(M) : %s / %04X"},
    // The Japanese text has no closing "。"; it is shown as it stands.
    {IDS_TIME_OUT,
     "Failed! Time out Error!\nPlease turn the printer OFF and then ON, and download again.",
     "タイムアウトしました。\nプリンターの電源をOFF/ONして、再度ダウンロードを行ってください"},
    {IDS_FAILED, "Failed!\nPlease turn the printer OFF and then ON, and download again.",
     "ダウンロードに失敗しました。\nプリンターの電源をOFF/"
     "ONして、再度ダウンロードを行ってください。"},
    {IDS_PLEASE_WAIT, "Please wait.", "しばらくお待ちください"},
    {IDS_LOADING_DATA1, "Loading DATA1(M)...\nDo not power off the printer during download.",
     "DATA1(M)をダウンロードしています。\nプリンターの電源をOFFしないでください。"},
    {IDS_LOADING_DATA2, "Loading DATA2(T)...\nDo not power off the printer during download.",
     "DATA2(T)をダウンロードしています。\nプリンターの電源をOFFしないでください。"},
    {IDS_LOADING_DATA3, "Loading DATA3(F)...\nDo not power off the printer during download.",
     "DATA3(F)をダウンロードしています。\nプリンターの電源をOFFしないでください。"},
    {IDS_SUCCESS, "Success!\nThis DATA was downloaded properly on printer.",
     "ダウンロードは正常に行えました。"},

    // This tool's own texts.
    {IDS_SHUTDOWN_REASON, "Updating the printer. Do not turn off the computer.",
     "プリンターを更新しています。コンピューターの電源を切らないでください。"},
    {IDS_CANNOT_INTERRUPT,
     "The update cannot be interrupted now: the printer is in download mode. About %1 s left.",
     "プリンターがダウンロードモードのため、今は中断できません。残り約%1秒で終わります。"},
    {IDS_LOCK_NOT_TAKEN,
     "The single-instance lock cannot be taken: %1. The tool ends, so that no two copies drive "
     "the printer at once.",
     "二重起動を防ぐロックを取得できません: %1。2つのツールが同時にプリンターを操作しないよう、"
     "終了します。"},
    {IDS_RUN_LOG_WRITTEN, "Run log: %1", "実行ログ: %1"},

    {IDS_NAME_VERSION, "version", "バージョン"},
    {IDS_NAME_CHECK_SUM, "check sum", "チェックサム"},
    {IDS_NAME_OWN_FIELD, "%1 %2 carried by this tool", "このツールの%1の%2"},
    {IDS_NAME_BEFORE_FIELD, "%1 %2 before the update", "更新前の%1の%2"},
    {IDS_NAME_AFTER_FIELD, "%1 %2 after the update", "更新後の%1の%2"},
    {IDS_DESCRIBE_OWN_BLOCK, "The data this tool writes to the printer",
     "このツールがプリンターに書き込むデータ"},
    {IDS_DESCRIBE_BEFORE_BLOCK,
     "Read from the printer before the download; empty until an update is tried",
     "ダウンロードの前にプリンターから読み取った値。更新するまでは空です"},
    {IDS_DESCRIBE_AFTER_BLOCK,
     "Read back from the printer after the download; empty until an update is tried",
     "ダウンロードの後にプリンターから読み取った値。更新するまでは空です"},
    {IDS_DESCRIBE_DOWNLOAD, "Updates the printer's data; takes about a minute",
     "プリンターのデータを更新します。約1分かかります"},
    {IDS_NAME_PROGRESS, "Progress", "進行状況"},

    {IDS_EXIT_NO_OUTCOME, "The update ended without a closing message.",
     "更新が終了メッセージなしで終わりました。"},
    {IDS_EXIT_USAGE, "Usage error: an unknown option or an operand.",
     "使い方の誤り: 不明なオプションか、余分な引数があります。"},
    {IDS_EXIT_ALREADY_RUNNING,
     "Another instance of the tool is running; nothing is printed (with --json, its object).",
     "別のツールが実行中です。何も表示しません（--json では結果のオブジェクトのみ）。"},
    {IDS_EXIT_DRIVER_NOT_FOUND, "\"%1\": the driver library is missing.",
     "\"%1\": ドライバーライブラリがありません。"},
    {IDS_EXIT_OUTPUT_FAILED,
     "The help text, the version text or the --json object could not be written.",
     "ヘルプ、バージョンの表示、または --json のオブジェクトを書き出せませんでした。"},
    {IDS_EXIT_LOCK_UNAVAILABLE,
     "The single-instance lock cannot be taken; nothing was sent to the printer.",
     "二重起動を防ぐロックを取得できません。プリンターには何も送っていません。"},
    {IDS_EXPLAIN_NO_OUTCOME, "This does not happen in a sound run.",
     "正常な実行では起こりません。"},
    {IDS_EXPLAIN_ALREADY_RUNNING,
     "The terminal tool and the desktop tool share one single-instance lock, so the two never "
     "drive the printer at once.",
     "端末版とデスクトップ版のツールは二重起動を防ぐロックを共有しているため、同時にプリンターを"
     "操作することはありません。"},
    {IDS_EXPLAIN_DRIVER_NOT_FOUND,
     "The driver library that the tool loads by name is missing or lacks one of its entry "
     "points.",
     "名前で読み込むドライバーライブラリがないか、エントリーポイントが欠けています。"},
    {IDS_EXPLAIN_LOCK_UNAVAILABLE,
     "The lock lives in the folder zmr470-update of the user's state folder ($XDG_STATE_HOME, by "
     "default ~/.local/state), which must belong to the user and be writable by no one else; "
     "the message names what is wrong. A copy run as root makes nothing in a folder of another "
     "user: run it with root's own HOME (sudo -H).",
     "ロックはユーザーの状態フォルダー（$XDG_STATE_HOME、既定は ~/.local/state）の "
     "zmr470-update フォルダーにあります。このフォルダーはそのユーザーのもので、ほかの誰も"
     "書き込めない必要があります。何が問題かはメッセージに示します。root で実行したツールは"
     "ほかのユーザーのフォルダーに何も作りません。root 自身の HOME で実行してください"
     "（sudo -H）。"},
    {IDS_EXPLAIN_SUCCESS,
     "The images were sent, and the versions read back from the printer are the ones this tool "
     "carries.",
     "データを送り、プリンターから読み戻したバージョンがこのツールのものと一致しました。"},
    {IDS_EXPLAIN_NOT_CONNECTED,
     "No printer was found, or it could not be opened (also after the switch into download "
     "mode). Check the cable, switch the printer off and on, and try again.",
     "プリンターが見つからないか、開けませんでした（ダウンロードモードへの切り替えの後も含みます）"
     "。ケーブルを確認し、プリンターの電源を入れ直してから、もう一度行ってください。"},
    {IDS_EXPLAIN_TWO_PRINTERS, "Connect only one ZMR470 during an update.",
     "更新中は ZMR470 を１台だけ接続してください。"},
    {IDS_EXPLAIN_PRINTING, "Let the printer finish printing, then try again.",
     "印刷が終わってから、もう一度行ってください。"},
    {IDS_EXPLAIN_PRINTER_ERROR, "Clear the error on the printer, then try again.",
     "プリンターのエラーを解除してから、もう一度行ってください。"},
    {IDS_EXPLAIN_VERSION_FAILED,
     "The printer did not report its versions. Switch it off and on, and try again.",
     "プリンターがバージョンを返しませんでした。電源を入れ直してから、もう一度行ってください。"},
    {IDS_EXPLAIN_NEWEST_VERSION,
     "The printer already has the DATA1(M) version this tool carries: nothing to do.",
     "プリンターには、このツールと同じ DATA1(M) のバージョンが既に入っています。更新は不要です。"},
    {IDS_EXPLAIN_NOT_APPLICABLE,
     "The printer's DATA1(M) version (shown in the message) is not one this tool updates.",
     "プリンターの DATA1(M) のバージョン（メッセージに表示）は、このツールで更新できるものでは"
     "ありません。"},
    {IDS_EXPLAIN_TIME_OUT,
     "An image took longer than %1 s to send. Switch the printer off and on, and try again.",
     "データの送信に%1秒より長くかかりました。プリンターの電源を入れ直してから、もう一度行って"
     "ください。"},
    {IDS_EXPLAIN_FAILED,
     "The printer gave no status or stayed busy, did not take the switch into download mode or "
     "an image, or read back other versions than it was sent; or the images were verified but the "
     "command to leave download mode was not sent. Switch the printer off and on, and try again.",
     "プリンターが状態を返さないか処理中のままだった、ダウンロードモードへの切り替えかデータを"
     "受け付けなかった、または送ったものと違うバージョンを読み戻しました。データは照合できたが"
     "ダウンロードモードを終えるコマンドを送れなかった場合も含みます。プリンターの電源を入れ直して"
     "から、もう一度行ってください。"},

    {IDS_APP_NAME, ZMR_MODEL " Update Tool", ZMR_MODEL " アップデートツール"},
    {IDS_APP_GENERIC_NAME, "Printer Data Updater", "プリンターデータ更新"},
    {IDS_APP_COMMENT, "Update the data images of a " ZMR_PRINTER " printer over USB",
     "USB で接続した " ZMR_PRINTER " プリンターのデータを更新します"},
    {IDS_APP_KEYWORDS, "printer;firmware;update;download;" ZMR_MODEL ";" ZMR_MAKER ";",
     "プリンター;ファームウェア;更新;ダウンロード;"},
    {IDS_APP_SUMMARY, "Update the data of a " ZMR_MODEL " printer",
     ZMR_MODEL " プリンターのデータを更新します"},
    {IDS_APP_DESCRIPTION,
     "A one-button tool that brings a " ZMR_PRINTER " USB printer up to date. It carries three "
     "data images, DATA1(M), DATA2(T) and DATA3(F), finds the one printer on the USB bus, checks "
     "that it is idle and free of errors, switches it into download mode, checks that its version "
     "may be replaced, sends the images, reads the versions back, verifies them and reports the "
     "outcome in one message.",
     ZMR_PRINTER
     " USB プリンターをボタン一つで最新にするツールです。DATA1(M)、DATA2(T)、"
     "DATA3(F) の三つのデータを持ち、USB 上のプリンターを見つけ、状態とバージョンを確かめてから"
     "データを送り、読み戻したバージョンを照合して結果を一つのメッセージで知らせます。"},
    {IDS_APP_DESCRIPTION_CLI,
     "The same update runs without a window as zmr470-update-cli, for headless machines and "
     "scripts. The package zmr470-update-simulator adds a simulated printer to try the tool with.",
     "同じ更新はウィンドウなしで zmr470-update-cli としても実行できます。zmr470-update-simulator "
     "パッケージを入れると、模擬プリンターで試すことができます。"},

    // The notices and the version resource.
    {IDS_FILE_DESCRIPTION, ZMR_PRODUCT_NAME, ZMR_PRINTER " アップデートツール"},
    {IDS_RUN_LOG_NOT_WRITTEN, "The run log cannot be written; the update goes on without it:",
     "実行ログを書き込めません。ログなしで更新を続けます:"},
    {IDS_USB_TIMEOUT_INVALID, "is not a number of milliseconds from 1 to %1; %2 ms is used.",
     "は 1 から %1 までのミリ秒の数ではありません。%2 ミリ秒を使います。"},
};

}  // namespace

// Scans kEntries from the top and copies the matching text into a new std::string. The search is
// linear over the whole table, with no index by number.
std::string LoadString(uint32_t id, platform::Language language) {
  for (const Entry& entry : kEntries) {
    if (entry.id == id) {
      // The language is chosen per call, so the same id can give different texts if the language
      // changes between calls.
      return language == platform::Language::kJapanese ? entry.japanese : entry.english;
    }
  }
  // An id with no row, for example 1002 (between IDS_INITIALIZING and IDS_VERSION_CHECK), gives an
  // empty string. There is no error, so the caller sees the miss only as an empty text.
  return {};
}

// A single pass from left to right. Each value is appended as it stands and is never scanned
// again, so a value that contains "%1" stays literal. Example: "%1 %2 before the update" with
// {"DATA2(T)", "version"} gives "DATA2(T) version before the update".
std::string FillText(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  // The template's length is only a starting size. The result grows or shrinks with the lengths of
  // the values.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A placeholder is '%' followed by one digit from 1 to 9. The check i + 1 < size keeps a
    // trailing '%' from reading past the end. The "%s" and "%04X" of IDS_NOT_APPLICABLE and a "%0"
    // fail this test and are copied unchanged.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      // Maps the digit to a zero-based index: '1' gives 0, and "%3" gives which = 2.
      const size_t which = size_t(text[i + 1] - '1');
      // A placeholder with no matching value, such as "%2" when only one value is given, is not
      // replaced. Its '%' is copied below and its digit on the next pass, so "%2" appears in the
      // output literally.
      if (which < values.size()) {
        out += values.begin()[which];
        // Skips the digit that was just used. Only one digit is read, so "%10" becomes the first
        // value followed by '0'.
        ++i;
        continue;
      }
    }
    // Copies byte by byte. Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so it can
    // never equal '%' (0x25), and the Japanese texts pass through intact.
    out += text[i];
  }
  return out;
}

namespace {

// The boxes of the closing messages. Success is shown with the warning icon, as every failure
// is; only the version gate's two refusals are information.
struct MessageStyleRow {
  // One of the closing-message ids. It is matched against the id passed to StyleOfMessage.
  uint32_t id;
  // The title and icon that the message box shows for this id, whichever step shows it.
  MessageStyle style;
};
// Ten rows, one for each closing message. Only IDS_NEWEST_VERSION and IDS_NOT_APPLICABLE get the
// information icon. IDS_SUCCESS gets the kSuccess title but keeps the warning icon.
constexpr MessageStyleRow kMessageStyles[] = {
    {IDS_NOT_CONNECTED, {MessageTitle::kError, MessageIcon::kWarning}},
    {IDS_TWO_PRINTERS, {MessageTitle::kError, MessageIcon::kWarning}},
    {IDS_PRINTING, {MessageTitle::kError, MessageIcon::kWarning}},
    {IDS_PRINTER_ERROR, {MessageTitle::kError, MessageIcon::kWarning}},
    {IDS_VERSION_FAILED, {MessageTitle::kError, MessageIcon::kWarning}},
    {IDS_NEWEST_VERSION, {MessageTitle::kVersionCheck, MessageIcon::kInformation}},
    {IDS_NOT_APPLICABLE, {MessageTitle::kVersionCheck, MessageIcon::kInformation}},
    {IDS_TIME_OUT, {MessageTitle::kError, MessageIcon::kWarning}},
    {IDS_FAILED, {MessageTitle::kError, MessageIcon::kWarning}},
    {IDS_SUCCESS, {MessageTitle::kSuccess, MessageIcon::kWarning}},
};

}  // namespace

// Scans kMessageStyles in order for the id. Any id that is not a closing message falls through to
// the same style that the failures use.
MessageStyle StyleOfMessage(uint32_t messageId) {
  for (const MessageStyleRow& row : kMessageStyles)
    if (row.id == messageId) return row.style;
  // Reached for an id with no row, for example IDS_PLEASE_WAIT (2020) or an own text from 3000 up.
  // The result is an Error title with the warning icon.
  return {MessageTitle::kError, MessageIcon::kWarning};
}

// Titles are fixed and not in the table: the same in every language.
const char* MessageTitleText(MessageTitle title) {
  // Has no default branch, so each of the three enumerators returns its own English literal from
  // inside the switch.
  switch (title) {
    case MessageTitle::kError:
      return "Error";
    case MessageTitle::kVersionCheck:
      return "Version Check";
    case MessageTitle::kSuccess:
      return "Success!";
  }
  // Reached only for a MessageTitle value outside the three named enumerators, such as one cast
  // from an integer. That value gets an empty title.
  return "";
}

}  // namespace zmr
