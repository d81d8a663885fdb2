#pragma once

// The whole runs of a signed updater share this: a product whose updater is
// one of the copies that the set-up test signed (bin\signed\), updates signed
// by the publisher's own signing step, and the records a run leaves.
#include "tests/e2e/WholeRun.h"
#include "tests/signing/UpdateSigning.h"
#include "tests/support/SignedCopies.h"

#include <gtest/gtest.h>

#include <string>

namespace signing_testing {

using namespace e2e_testing;
using namespace testing_support;

class SignedUpdate : public WholeRun {
protected:
    void SetUp() override {
        WholeRun::SetUp();
        RemoveSigningFiles();
    }
    void TearDown() override {
        RemoveSigningFiles();
        WholeRun::TearDown();
    }

    // The all-users record outlives the product's temporary folder: left, it
    // would hold every later test's serials.
    void RemoveSigningFiles() {
        for (const std::string& path : {signaturePath, statePath, commonStatePath}) {
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
            RemoveTree(path);
        }
    }

    // A product whose updater is the given copy (below the test program's
    // folder).
    Product MakeProduct(const std::string& updater = kSignedUpdater) {
        Product product(temp.Path());
        EXPECT_TRUE(CopyProgram(ThisProgramFolder() + updater, product.folder + "Stowlark.exe"));
        return product;
    }

    // A type-0 package of one file with the sha256 of its cabinet.
    static void AddFile(Product& product, const std::string& section, const std::string& name,
                        const std::string& content) {
        const std::string version = section + "-2";
        product.AddCabinet(section, version, 0, "", name, name, content);
        product.manifest += "sha256=" + Sha256Of(product.Update(version + ".cab")) + "\r\n";
    }

    void Publish(const std::string& manifest, const std::string& signer) {
        ASSERT_TRUE(PublishManifest(manifest, signer, manifestPath)) << "signer '" << signer << "'";
    }

    long RunUpdater(const Product& product) {
        const long exitCode = RunProgram(product.folder + "Stowlark.exe", "update", 120000);
        EXPECT_TRUE(ConflictListIsSound(product.folder));
        return exitCode;
    }

    // The value of `key` in the record's update section, "<none>" without a
    // record.
    static std::string RecordValue(const std::string& record, const std::string& key = "serial") {
        std::string state;
        if (!ReadFile(record, &state))
            return "<none>";
        const size_t at = ("\n" + state).find("\n" + key + "=");
        if (at == std::string::npos)
            return "<no " + key + " in: " + state + ">";
        const size_t from = at + key.size() + 1;
        return state.substr(from, state.find("\r\n", from) - from);
    }

    std::string RecordedSerial() const { return RecordValue(statePath); }

    std::string Refusal() const {
        const std::string log = ReadFileOr(logPath);
        const std::string start = "update not signed by the updater's publisher: ";
        const size_t at = log.find(start);
        if (at == std::string::npos)
            return "<no refusal>";
        return log.substr(at + start.size(), log.find("\r\n", at) - at - start.size());
    }

    const std::string signaturePath = configFolder + "updatef.conf.sig";
    const std::string statePath = configFolder + "stowlark.state";
    const std::string commonStatePath = commonData + "stowlark.state";
};

} // namespace signing_testing
