#pragma once
// The voice service's result codes: what an SDK call returns and what a completion event carries.
// 0 is success everywhere; the server sends the same numbers on the wire.
namespace voice {

enum Code : int {
    kOk = 0,
    kErrInvalidArgument = 1001,  // an empty or malformed argument
    kErrNotInitialised = 1002,   // Init has not succeeded
    kErrInvalidRoom = 1003,      // the room is not a decimal number that fits 32 bits
    kErrNotInRoom = 1004,        // a room operation outside a room
    kErrAlreadyInRoom = 1005,    // EnterRoom while entering or in a room
    kErrNetwork = 1101,          // the server could not be reached
    kErrDisconnected = 1102,     // the server closed the connection or went away
    kErrProtocol = 1103,         // the server's answer was not understood
    kErrTimeout = 1104,          // no answer within the request's time
    kErrAuthBadKey = 1201,       // the authentication buffer's signature does not match the key
    kErrAuthExpired = 1202,      // the authentication buffer's expiry has passed
    kErrAuthMalformed = 1203,    // not an authentication buffer
    kErrAuthWrongApp = 1204,     // the buffer names another app than the server serves
    kErrAuthWrongScope = 1205,   // the buffer names another user or room than the request
    kErrFileNotFound = 1301,     // no stored voice message has the file ID, or no local file
    kErrFileTooLarge = 1302,     // the message is over the size limit
    kErrFileIo = 1303,           // a local file could not be read or written
    kErrBusy = 1304,             // a recording or playing is already running
    kErrSpeech = 1305,           // speech to text failed
    kErrAudio = 1401,            // the microphone or the speaker could not be opened
};

}  // namespace voice
