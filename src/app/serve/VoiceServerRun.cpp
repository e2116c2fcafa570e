/*
 * Runs one voice server on the build's account, with the host, port and folder given by the
 * caller. server_ alone says whether it runs: Start sets it and clears it again on failure, Stop
 * clears it, and port() gives 0 without it. Stop does nothing without a server, so the destructor
 * may follow an explicit Stop.
 */
#include "app/serve/VoiceServerRun.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/serve/VoiceServer.h"
#include "platform/voice/AuthBuffer.h"
#include "platform/voice/BuildAccount.h"

VoiceServerRun::VoiceServerRun(std::string host, int port, std::string messageFolder)
    : host_(std::move(host)), port_(port), folder_(std::move(messageFolder)) {}

VoiceServerRun::~VoiceServerRun() { Stop(); }

bool VoiceServerRun::Start() {
    if (port_ < 0) return true;
    const voice::Account account = voice::BuildAccount();
    serve::VoiceServerOptions options;
    options.host = host_;
    options.port = port_;
    if (!voice::ParseDecimal32(account.appId, options.appId)) {
        std::fprintf(stderr, "zorv serve: the build's voice app ID is not a number\n");
        return false;
    }
    options.key = account.key;
    if (folder_.empty()) {
        // The process ID keeps servers of two processes apart: process 4321 gets a folder named
        // zorv-voice-4321.
        std::error_code error;
        folder_ = (std::filesystem::temp_directory_path(error) / ("zorv-voice-" + std::to_string(getpid()))).string();
        // Stop deletes the folder only under this flag, so one named by the caller stays.
        temporaryFolder_ = true;
    }
    options.messageFolder = folder_;
    server_ = std::make_unique<serve::VoiceServer>(options);
    if (!server_->Start()) {
        server_.reset();
        return false;
    }
    return true;
}

int VoiceServerRun::port() const { return server_ ? server_->port() : 0; }

void VoiceServerRun::Stop() {
    if (!server_) return;
    server_->Stop();
    // Read once the server's threads have ended, so the counts are final, and before reset
    // destroys them.
    const auto v = server_->stats();
    std::fprintf(stderr,
                 "zorv serve: voice: %llu connections, %llu rooms entered, %llu refused, %llu voice frames relayed, "
                 "%llu uploads, %llu downloads, %llu texts\n",
                 static_cast<unsigned long long>(v.connections), static_cast<unsigned long long>(v.entered),
                 static_cast<unsigned long long>(v.refused), static_cast<unsigned long long>(v.relayed),
                 static_cast<unsigned long long>(v.uploads), static_cast<unsigned long long>(v.downloads),
                 static_cast<unsigned long long>(v.texts));
    server_.reset();
    if (temporaryFolder_) {
        // The error_code form reports a failed removal without throwing, which matters because the
        // destructor calls Stop.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}
