-- Lua.UI.Update: the update screen. It starts the self-update flow, says what each step does,
-- draws a progress bar while files download, and continues the steps that wait for the player
-- (the demo's player agrees to everything). A failed step is tried again a few times.
local Game = require "Lua.Game"

local Update = {}
Update.__index = Update

local STEP_TEXT = {
    [0] = "CheckNetWork: checking the network",
    [1] = "DownloadGateway: asking the gateway",
    [2] = "SetResourceUrl: reading the gateway configuration",
    [3] = "ComparServerVersion: comparing versions with the server",
    [4] = "DownloadNewVersionTip: a new version is available",
    [5] = "CheckLoacalResource: checking local files",
    [6] = "DownloadResourceList: downloading the resource list",
    [7] = "ComparServerResource: comparing resources",
    [8] = "DownloadServerResource: downloading resources",
    [9] = "OpenNewClientUrl: the new client is on the download page",
    [10] = "DownloadPatchConfig: looking for a client patch",
    [11] = "DownloadNewClientPatch: downloading the client patch",
    [12] = "GenerateNewClient: building the new client",
    [13] = "DownloadNewClient: downloading the new client",
    [14] = "InstallNewClient: installing the new client",
    [15] = "RestartClient: restarting",
    [16] = "ReloadConfigs: data files changed",
    [17] = "UpdateFinish: up to date",
}

local FAIL_TEXT = {
    [0] = "a download failed or the network is missing",
    [1] = "the gateway or version file is unreadable, or the network was lost",
    [2] = "the server's version is not a number",
    [3] = "the server's list checksum is not a number",
    [100] = "the patched client has the wrong checksum",
}

local MAX_RETRIES = 3
local BAR_WIDTH = 30

function Update.New(onFinished)
    return setmetatable({ onFinished = onFinished, retries = 0, shownTenth = -1, step = nil }, Update)
end

function Update:ShowStep(step)
    self.step = step
    local state = step.State
    Game.Log("update: " .. (STEP_TEXT[state] or ("step " .. tostring(state))))
    if state == Base.UpdateState.DownloadServerResource or state == Base.UpdateState.DownloadNewClientPatch
        or state == Base.UpdateState.DownloadNewClient then
        local size = step.arg and step.arg[1]
        if size then Game.Log("update: " .. tostring(size) .. " KiB to download") end
        self.shownTenth = -1
    end
    if state == Base.UpdateState.UpdateFinish then
        Game.Log("update finished")
        if self.onFinished then self.onFinished() end
        return
    end
    if step.showTip then
        if state == Base.UpdateState.OpenNewClientUrl or state == Base.UpdateState.InstallNewClient then
            return  -- the player leaves the game here
        end
        -- The player agrees: go on with the step.
        step.CallBack()
    end
end

function Update:ShowProgress(progress)
    local fraction = math.max(0, math.min(1, progress.Progreess))
    local tenth = math.floor(fraction * 10)
    if tenth == self.shownTenth then return end
    self.shownTenth = tenth
    local filled = math.floor(fraction * BAR_WIDTH + 0.5)
    Game.Log(string.format("update: [%s%s] %3d%% of %d KiB", string.rep("#", filled),
        string.rep("-", BAR_WIDTH - filled), math.floor(fraction * 100 + 0.5), progress.TotalSize))
    if fraction >= 1 then
        Game.Log("update downloaded " .. tostring(progress.TotalSize) .. " KiB")
    end
end

function Update:ShowFail(code)
    Game.Log("update failed with code " .. tostring(code) .. ": " .. (FAIL_TEXT[code] or "the patch did not apply"))
    if self.retries >= MAX_RETRIES or not self.step then
        Game.Log("update given up")
        return
    end
    self.retries = self.retries + 1
    Game.Log("update: trying again (" .. self.retries .. " of " .. MAX_RETRIES .. ")")
    local step = self.step
    Zorv.Lua.LuaCallHostFunctions.YieldAndCallback(1, function() step.CallBack() end)
end

function Update:Start()
    Game.Log("update screen shown")
    Base.SelfUpdateManager.Instance:Start(
        function(step) self:ShowStep(step) end,
        function(progress) self:ShowProgress(progress) end,
        function(code) self:ShowFail(code) end)
end

return Update
