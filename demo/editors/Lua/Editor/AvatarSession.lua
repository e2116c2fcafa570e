-- The avatar editor's script object: it notes the host's events and ends the session after a
-- few frames.
local Avatar = {}
Editor.Classes.AvatarEditor = Avatar
local log = Editor.Log

function Avatar:Init(host) log("avatar Init", host == self.host) end
function Avatar:Awake() log("avatar Awake") end
function Avatar:Start() self.frames = 0 log("avatar Start") end
function Avatar:Update()
    self.frames = self.frames + 1
    if self.frames == 3 then
        log("avatar frames", self.frames)
        NativeFunctions.QuiteGame()
    end
end
function Avatar:OnDestroy() log("avatar OnDestroy") end
