import Tarnwick.Ui

ButtonBase {
    variant: "filled"
}
