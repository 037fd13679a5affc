CREATE TRIGGER [configuration_counts_insert] AFTER INSERT ON [configuration]
BEGIN
    INSERT OR REPLACE INTO [_counts]
    VALUES (
        'configuration',
        COALESCE(
            (SELECT count FROM [_counts] WHERE [table] = 'configuration'),
        0
        ) + 1
    );
END