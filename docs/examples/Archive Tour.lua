-- A package that plays the snapshot archive: each turn it picks a file the archive has
-- not played for longest, loads it and shows its name while it plays.
Script_Details = {
    name = "Archive tour",
    author = "A package author",
    version = "1.0",
    description = "Plays the archive's snapshots and tapes, ten seconds each",
}

local kPlaySeconds = 10

function Script_Start()
    local files = lums.BuildArchiveList()
    lums.Log("Archive tour: " .. math.tointeger(files) .. " files in " .. lums.GetSnapshotsFolder())
    while true do
        local name, count = lums.SelectFileFromArchive()
        if name == nil then
            lums.NextScript(true) -- nothing to play: give the screen to the next package
        end
        local status = lums.LoadSnapshot(name)
        if status == lums.Error.None then
            lums.Log("Archive tour: playing " .. name .. " for the " .. count .. lums.GetNumberSuffix(count) .. " time")
            lums.Text(10, 10, name, kPlaySeconds)
            lums.Sleep(kPlaySeconds)
        else
            lums.Log("Archive tour: " .. name .. ": " .. (lums.ErrorText(status) or "error " .. status))
            lums.Text(10, 10, name .. ": " .. (lums.ErrorText(status) or "error"), 2, "red")
            lums.Sleep(2)
        end
    end
end
