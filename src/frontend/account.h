// The account creation dialogue: an account ID, a password given twice, a
// character's name and gender; then the new player is built, its file written and
// the menu shown. An empty line at any prompt but the gender's cancels.
//
// Thread safety: used only on the connection's reader task. Write takes the lock of
// the logged-in accounts to reserve the name; the existence check follows, and the
// first save goes to the account's writer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frontend/crypto.h"
#include "frontend/frontend.h"

namespace veskar::frontend {

class NewAccountDialogue : public std::enable_shared_from_this<NewAccountDialogue> {
 public:
  explicit NewAccountDialogue(FrontEnd& f) : f_(f) {}
  // Wipes the digest and the salt.
  ~NewAccountDialogue();

  // Explains what an account ID is, then asks for one.
  void ExplainAccountDisplay();
  void NewAccountDisplay();
  // Refuses an ID shorter than Login.AccountLength; keeps the key of any other.
  void NewAccountProcess();
  void NewPasswordDisplay();
  // Refuses a password shorter than Login.PasswordLength; otherwise makes a fresh
  // salt and keeps the digest of salt and password.
  void NewPasswordProcess();
  void ConfirmPasswordDisplay();
  // Goes back to the password prompt (and a new salt) when the two differ.
  void ConfirmPasswordProcess();
  // The stored password field made off the loop is back (nullopt: making it failed):
  // the name comes next, or the account prompt after a failure.
  void Hashed(std::optional<std::string>& stored);
  void NameDisplay();
  // Accepts three or more letters a to z in either case, kept as typed.
  void NameProcess();
  void GenderDisplay();
  // M, MALE, F or FEMALE in any case; an empty line only gets a fresh prompt.
  void GenderProcess();
  // Makes the account unless its file exists: logs it in, builds the player and
  // has its first file written, suspending the front end until it is.
  void Write();
  // The first file's outcome: the welcome and the menu once it is on disk; when it
  // could not be written, the failed save's text, and the account is undone (the
  // player dropped, the name logged out, no file) and creation cancelled.
  void Written(bool ok);

 private:
  // Says the creation was cancelled and goes back to the account prompt.
  void Cancel();
  // Makes process the next step.
  template <class Step>
  void Next(Step process);

  FrontEnd& f_;
  std::string account_;  // the key of the account ID
  Digest password_{};    // digest of salt and password
  std::string salt_;
  std::string stored_;  // the Password field, once confirmed
  std::string name_;
  std::string gender_;  // "MALE" or "FEMALE"
};

// Starts account creation with the explanation of account IDs.
void NewAccount(FrontEnd& f);

}  // namespace veskar::frontend
