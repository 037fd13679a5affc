-- The demo that a first run sets up: programs the build made with LumoScrive's own
-- tools, each loaded in turn and played for a while under a line saying what it is.
-- The folder also holds Circles.tap, a BASIC program on a tape the build wrote; it loads
-- with the original 48K ROM only (Roms/48.rom, without the replacement ROM), so it is
-- not in the list: add
--     { file = "Circles.tap", title = "Circles - a BASIC program on a tape LumoScrive wrote" },
-- once the 48K has that ROM.
Script_Details = {
    name = "LumoScrive demo",
    author = "LumoScrive",
    version = "1.0",
    description = "Plays the demo snapshots in the Snapshots folder's Demo folder",
}

local kPlaySeconds = 15

local kDemos = {
    { file = "Rainbow.z80", title = "Rainbow - assembled by LumoScrive, saved as a Z80 snapshot" },
    { file = "Bars.sna", title = "Raster bars - assembled by LumoScrive, saved as an SNA snapshot" },
}

function Script_Start()
    local folder = lums.GetSnapshotsFolder() .. "/Demo/"
    while true do
        for _, demo in ipairs(kDemos) do
            local status = lums.LoadSnapshot(folder .. demo.file)
            if status == 0 then
                lums.Log("Demo playing " .. demo.file)
                lums.Text(10, 10, demo.title, kPlaySeconds)
                lums.Sleep(kPlaySeconds)
            else
                lums.Text(10, 10, demo.file .. ": " .. (lums.ErrorText(status) or status), 5, "red")
                lums.Sleep(5)
            end
        end
    end
end
